<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>ConnectionFilterBar</name>
    <message>
        <source>表示 %1 / 全 %2 件</source>
        <translation>Showing %1 of %2</translation>
    </message>
    <message>
        <source>表示 %1 / 全 %2 件（終了処理中 %3 件を省略）</source>
        <translation>Showing %1 of %2 (%3 closing left out)</translation>
    </message>
    <message>
        <source>表示 %1 / 全 %2 件（%3 件を省略、うち終了処理中 %4 件）</source>
        <translation>Showing %1 of %2 (%3 left out, %4 of them closing)</translation>
    </message>
</context>
<context>
    <name>zw::alert::AlertBudget</name>
    <message>
        <source>[通知]</source>
        <translation>[Notice]</translation>
    </message>
    <message>
        <source>ほかに%1件の通知がありました</source>
        <translation>%1 more alerts were not shown</translation>
    </message>
</context>
<context>
    <name>zw::alert::AlertHeadings</name>
    <message>
        <source>[マシン名]</source>
        <translation>[Computer]</translation>
    </message>
    <message>
        <source>[ユーザ名]</source>
        <translation>[User]</translation>
    </message>
    <message>
        <source>[アプリケーション]</source>
        <translation>[Application]</translation>
    </message>
</context>
<context>
    <name>zw::alert::AlertHistory</name>
    <message>
        <source>共有アクセス</source>
        <translation>Share access</translation>
    </message>
    <message>
        <source>アプリケーション</source>
        <translation>Application</translation>
    </message>
    <message>
        <source>時刻</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>種類</source>
        <translation>Kind</translation>
    </message>
    <message>
        <source>アプリケーション / コンピュータ</source>
        <translation>Application / computer</translation>
    </message>
    <message>
        <source>パス / アドレス</source>
        <translation>Path / address</translation>
    </message>
    <message>
        <source>ユーザ</source>
        <translation>User</translation>
    </message>
    <message>
        <source>回数</source>
        <translation>Count</translation>
    </message>
    <message>
        <source>最後</source>
        <translation>Last</translation>
    </message>
</context>
<context>
    <name>zw::alert::frmAlertHistory</name>
    <message>
        <source>警告履歴</source>
        <translation>Alert history</translation>
    </message>
    <message>
        <source>閉じる(&amp;C)</source>
        <translation>&amp;Close</translation>
    </message>
</context>
<context>
    <name>zw::app::AlertHistoryBinding</name>
    <message>
        <source>アプリケーションリストに登録</source>
        <translation>Add to the application list</translation>
    </message>
</context>
<context>
    <name>zw::app::AlertOutput</name>
    <message>
        <source>Wayland上でXWaylandが使えないため、警告ウィンドウの代わりにデスクトップの通知で知らせます。</source>
        <translation>XWayland is not available on this Wayland desktop: alerts are shown as desktop notifications instead of alert windows.</translation>
    </message>
</context>
<context>
    <name>zw::app::GuiRun</name>
    <message>
        <source>読み込みエラー</source>
        <translation>Could not read the settings file.</translation>
    </message>
</context>
<context>
    <name>zw::app::HeadlessRunning</name>
    <message>
        <source>このデータフォルダ（%1）では、ウィンドウのない監視（--headless）がすでに実行中です。ウィンドウは開けません。
ウィンドウで監視するには、先にその監視を終了してください。</source>
        <translation>A watch without windows (--headless) is already running for this data folder (%1), so no window can be opened.
To watch with a window, end that watch first.</translation>
    </message>
</context>
<context>
    <name>zw::app::PlatformChoice</name>
    <message>
        <source>root権限がないため、共有フォルダのセッション監視・自動切断と、他のユーザーの接続の表示・切断はできません（zelkwatch-helper を導入し、zelkwatch グループに参加してください）。</source>
        <translation>Without root privileges, shared-folder sessions cannot be watched or disconnected automatically, and other users&apos; connections cannot be shown or cut (install zelkwatch-helper and join the zelkwatch group).</translation>
    </message>
</context>
<context>
    <name>zw::connections::ConnectionActions</name>
    <message>
        <source> アプリケーション：</source>
        <translation>Application </translation>
    </message>
    <message>
        <source> の切断処理に成功しました。</source>
        <translation>: disconnected.</translation>
    </message>
    <message>
        <source> の切断処理に失敗しました。</source>
        <translation>: could not be disconnected.</translation>
    </message>
    <message>
        <source>の終了処理に成功しました。</source>
        <translation>: ended.</translation>
    </message>
    <message>
        <source> の終了処理に失敗しました。</source>
        <translation>: could not be ended.</translation>
    </message>
    <message>
        <source>の登録に成功しました。</source>
        <translation>: registered.</translation>
    </message>
    <message>
        <source> の登録に失敗しました。</source>
        <translation>: could not be registered.</translation>
    </message>
    <message>
        <source>切断する : </source>
        <translation>Disconnect: </translation>
    </message>
    <message>
        <source>アプリケーションを閉じる : </source>
        <translation>End application: </translation>
    </message>
    <message>
        <source>アプリケーションを登録する : </source>
        <translation>Register application: </translation>
    </message>
    <message>
        <source>切断する(&amp;D)</source>
        <translation>&amp;Disconnect</translation>
    </message>
    <message>
        <source>アプリケーションを閉じる(&amp;E)</source>
        <translation>&amp;End Application</translation>
    </message>
    <message>
        <source>アプリケーションを登録する(&amp;T)</source>
        <translation>Regis&amp;ter Application</translation>
    </message>
    <message>
        <source>プロパティ(&amp;R)</source>
        <translation>P&amp;roperties</translation>
    </message>
    <message>
        <source>次のアプリケーションを終了しますか？

アプリケーション : %1
パス : %2
PID : %3</source>
        <translation>End this program?

Program: %1
Path: %2
PID: %3</translation>
    </message>
    <message>
        <source>このプログラムは管理者(root)のものです。終了するとシステムやサービスが止まることがあります。</source>
        <translation>This program belongs to the administrator (root). Ending it may stop the system or a service.</translation>
    </message>
    <message>
        <source>このプログラムは他のユーザ(UID %1)のものです。</source>
        <translation>This program belongs to another user (UID %1).</translation>
    </message>
    <message>
        <source>選択した接続はすでに終了しています。</source>
        <translation>The selected connection has already ended.</translation>
    </message>
</context>
<context>
    <name>zw::connections::ConnectionFilterBar</name>
    <message>
        <source>検索 (アプリケーション・パス・ホスト・ポート・状態)  Ctrl+F</source>
        <translation>Find (program, path, host, port, state)  Ctrl+F</translation>
    </message>
    <message>
        <source>終了処理中の接続を隠す</source>
        <translation>Hide closing connections</translation>
    </message>
    <message>
        <source>TIME_WAIT などの閉じかけた接続を一覧に出さない</source>
        <translation>Leave connections that are closing (TIME_WAIT and the like) out of the list</translation>
    </message>
</context>
<context>
    <name>zw::connections::ConnectionListModel</name>
    <message>
        <source>アプリケーション</source>
        <translation>Application</translation>
    </message>
    <message>
        <source>ローカルポート</source>
        <translation>Local port</translation>
    </message>
    <message>
        <source>リモートホスト</source>
        <translation>Remote host</translation>
    </message>
    <message>
        <source>リモートポート</source>
        <translation>Remote port</translation>
    </message>
    <message>
        <source>状態</source>
        <translation>State</translation>
    </message>
    <message>
        <source>パス</source>
        <translation>Path</translation>
    </message>
    <message>
        <source>読込み中...</source>
        <translation>Resolving...</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Ended</translation>
    </message>
</context>
<context>
    <name>zw::connections::ConnectionSourceNotice</name>
    <message>
        <source>--no-ebpf または ZELKWATCH_NO_EBPF で止められています</source>
        <translation>turned off by --no-ebpf or ZELKWATCH_NO_EBPF</translation>
    </message>
    <message>
        <source>root で実行されておらず、zelkwatch-helper も使えません</source>
        <translation>not running as root, and zelkwatch-helper cannot be used</translation>
    </message>
    <message>
        <source>このカーネルまたはビルドでは使えません</source>
        <translation>not available with this kernel or build</translation>
    </message>
    <message>
        <source>zelkwatch-helper に拒否されました</source>
        <translation>refused by zelkwatch-helper</translation>
    </message>
    <message>
        <source>zelkwatch-helper から受け取れません</source>
        <translation>zelkwatch-helper gives none</translation>
    </message>
    <message>
        <source>受け取りが途切れました</source>
        <translation>the stream ended</translation>
    </message>
    <message>
        <source>読み込めません</source>
        <translation>they cannot be loaded</translation>
    </message>
    <message>
        <source>接続一覧: カーネルが知らせる接続を zelkwatch-helper 経由でその場で表示しています（eBPF）</source>
        <translation>Connection list: connections shown as the kernel tells them, through zelkwatch-helper (eBPF)</translation>
    </message>
    <message>
        <source>接続一覧: カーネルが知らせる接続をその場で表示しています（eBPF）</source>
        <translation>Connection list: connections shown as the kernel tells them (eBPF)</translation>
    </message>
    <message>
        <source>接続一覧: 200ミリ秒ごとに確認しています。カーネルが知らせる接続は使いません（%1）</source>
        <translation>Connection list: checked every 200 ms; connections told by the kernel are not used (%1)</translation>
    </message>
</context>
<context>
    <name>zw::connections::FilePropertiesDialog</name>
    <message>
        <source>%1 のプロパティ</source>
        <translation>%1 Properties</translation>
    </message>
    <message>
        <source>名前</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>場所</source>
        <translation>Location</translation>
    </message>
    <message>
        <source>サイズ</source>
        <translation>Size</translation>
    </message>
    <message>
        <source> (%1 バイト)</source>
        <translation> (%1 bytes)</translation>
    </message>
    <message>
        <source>所有者</source>
        <translation>Owner</translation>
    </message>
    <message>
        <source>アクセス権</source>
        <translation>Permissions</translation>
    </message>
    <message>
        <source>作成日時</source>
        <translation>Created</translation>
    </message>
    <message>
        <source>更新日時</source>
        <translation>Modified</translation>
    </message>
    <message>
        <source>アクセス日時</source>
        <translation>Accessed</translation>
    </message>
</context>
<context>
    <name>zw::connections::frmApp</name>
    <message>
        <source>アプリケーションリスト(*.exe)ビューワ</source>
        <translation>Application List Viewer</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>zw::display::ConnectionStatus</name>
    <message>
        <source>ﾓﾃﾞﾑ</source>
        <translation>Modem</translation>
    </message>
    <message>
        <source>ﾌﾟﾛｸｼ</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>接続 : ｵﾌﾗｲﾝ</source>
        <translation>Connection: offline</translation>
    </message>
    <message>
        <source>接続 : ｵﾝﾗｲﾝ＞</source>
        <translation>Connection: online &gt; </translation>
    </message>
    <message>
        <source>ﾛｰｶﾙIP : </source>
        <translation>Local IP: </translation>
    </message>
</context>
<context>
    <name>zw::log::EventLog</name>
    <message>
        <source>ログを保存できませんでした: %1</source>
        <translation>Could not save the log: %1</translation>
    </message>
</context>
<context>
    <name>zw::platform::helper::HelperClient</name>
    <message>
        <source>zelkwatch-helper の認証が拒否されたため、共有フォルダのセッション監視・自動切断と、他のユーザーの接続の表示・切断はできません（zelkwatch グループに参加してください）。</source>
        <translation>zelkwatch-helper refused the authorization: shared-folder sessions cannot be watched or disconnected automatically, and other users&apos; connections cannot be shown or cut (join the zelkwatch group).</translation>
    </message>
</context>
<context>
    <name>zw::reporting::FleetReport</name>
    <message>
        <source>メトリクスの出力先フォルダがありません: %1</source>
        <translation>The metrics folder does not exist: %1</translation>
    </message>
    <message>
        <source>メトリクスファイルを書き込めません: %1</source>
        <translation>Cannot write the metrics file: %1</translation>
    </message>
</context>
<context>
    <name>zw::settings::SettingsStore</name>
    <message>
        <source>  setting.ini の %1=%2 は使えないため、既定値 %3 を使います。</source>
        <translation>  setting.ini: %1=%2 cannot be used; the default %3 is used instead.</translation>
    </message>
</context>
<context>
    <name>zw::settings::frmOPTION</name>
    <message>
        <source>オプション</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>許可設定を有効にする</source>
        <translation>Enable the allow list</translation>
    </message>
    <message>
        <source>拒否設定を有効にする</source>
        <translation>Enable the deny list</translation>
    </message>
    <message>
        <source>起動時に画面表示</source>
        <translation>Show the window at startup</translation>
    </message>
    <message>
        <source>起動時に監視を開始</source>
        <translation>Start watching at startup</translation>
    </message>
    <message>
        <source>終了時にログ自動保存</source>
        <translation>Save the log on exit</translation>
    </message>
    <message>
        <source>通信パケット量を監視</source>
        <translation>Watch the traffic volume</translation>
    </message>
    <message>
        <source>常に手前に表示</source>
        <translation>Always on top</translation>
    </message>
    <message>
        <source>侵入時に音を鳴らす</source>
        <translation>Beep on intrusion</translation>
    </message>
    <message>
        <source>別ウィンドウによる通知</source>
        <translation>Alert in a separate window</translation>
    </message>
    <message>
        <source>アプリケーション監視</source>
        <translation>Watch applications</translation>
    </message>
    <message>
        <source>許可マシン</source>
        <translation>Allowed computers</translation>
    </message>
    <message>
        <source>拒否マシン</source>
        <translation>Denied computers</translation>
    </message>
    <message>
        <source>背景色</source>
        <translation>Background color</translation>
    </message>
    <message>
        <source>文字色</source>
        <translation>Text color</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>推奨設定(&amp;E)</source>
        <translation>R&amp;ecommended</translation>
    </message>
    <message>
        <source>デフォルト</source>
        <translation>Default</translation>
    </message>
    <message>
        <source> 起動設定</source>
        <translation> Startup</translation>
    </message>
    <message>
        <source> ログ設定</source>
        <translation> Log</translation>
    </message>
    <message>
        <source> ディスプレイ設定</source>
        <translation> Display</translation>
    </message>
    <message>
        <source> 詳細設定</source>
        <translation> Advanced</translation>
    </message>
    <message>
        <source> 許可マシンリスト（PC名／IPアドレス）</source>
        <translation> Allowed computers (name / IP address)</translation>
    </message>
    <message>
        <source> 拒否マシンリスト（PC名／IPアドレス）</source>
        <translation> Denied computers (name / IP address)</translation>
    </message>
    <message>
        <source>ログ間隔</source>
        <translation>Log interval</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>seconds</translation>
    </message>
    <message>
        <source>監視対象ネットワークカード</source>
        <translation>Network interface to watch</translation>
    </message>
    <message>
        <source>読み込みエラー</source>
        <translation>Could not read the settings file.</translation>
    </message>
    <message>
        <source>監視間隔 : %1 秒</source>
        <translation>Watch interval: %1 s</translation>
    </message>
    <message>
        <source>INIファイル書き込みエラー</source>
        <translation>Could not write the settings file.</translation>
    </message>
    <message>
        <source>ログ間隔は %1 から %2 までの秒数で入力してください。</source>
        <translation>Enter the log interval as whole seconds from %1 to %2.</translation>
    </message>
</context>
<context>
    <name>zw::share_monitor::ComputerUserModel</name>
    <message>
        <source>コンピュータ</source>
        <translation>Computer</translation>
    </message>
    <message>
        <source>ユーザ</source>
        <translation>User</translation>
    </message>
</context>
<context>
    <name>zw::share_monitor::SessionPass</name>
    <message>
        <source>接続数 : %1</source>
        <translation>Connections: %1</translation>
    </message>
    <message>
        <source>ｻｰﾊﾞ : </source>
        <translation>Server: </translation>
    </message>
    <message>
        <source>Zelk_PC監視2  －監視中－</source>
        <translation>Zelk PC Watch 2 - watching</translation>
    </message>
    <message>
        <source>接続数 : 不明</source>
        <translation>Connections: unknown</translation>
    </message>
    <message>
        <source>接続の一覧を読めません</source>
        <translation>Cannot read who is connected</translation>
    </message>
</context>
<context>
    <name>zw::shell::AppInfo</name>
    <message>
        <source>Zelk_PC監視2</source>
        <translation>Zelk PC Watch 2</translation>
    </message>
</context>
<context>
    <name>zw::shell::Watch</name>
    <message>
        <source>ﾛｸﾞ間隔 : %1 秒</source>
        <translation>Log interval: %1 s</translation>
    </message>
    <message>
        <source>Zelk_PC監視  －監視中－</source>
        <translation>Zelk PC Watch - watching</translation>
    </message>
    <message>
        <source>Zelk_PC監視  －停止中－</source>
        <translation>Zelk PC Watch - stopped</translation>
    </message>
</context>
<context>
    <name>zw::shell::frmAbout</name>
    <message>
        <source>このソフトウェアは無保証です。
利用により生じたいかなる損害についても責任を負いません。</source>
        <translation>This software comes with no warranty.
The authors accept no liability for any damage arising from its use.</translation>
    </message>
    <message>
        <source>最新情報</source>
        <translation>Latest news</translation>
    </message>
    <message>
        <source>%1 （ﾊﾞｰｼﾞｮﾝ情報）</source>
        <translation>About %1</translation>
    </message>
</context>
<context>
    <name>zw::shell::frmMENU</name>
    <message>
        <source>Zelk_PC監視2を開く(&amp;O)</source>
        <translation>&amp;Open Zelk PC Watch 2</translation>
    </message>
    <message>
        <source>TOOL@ZELKを開く(&amp;T)</source>
        <translation>Open &amp;Tools</translation>
    </message>
    <message>
        <source>Zelk_PC監視2を終了する(&amp;X)</source>
        <translation>E&amp;xit Zelk PC Watch 2</translation>
    </message>
    <message>
        <source>Zelk Development Webサイト(&amp;W)</source>
        <translation>Zelk Development &amp;Website</translation>
    </message>
    <message>
        <source>バージョン情報(&amp;A)</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>警告履歴を開く(&amp;H)</source>
        <translation>Open alert &amp;history</translation>
    </message>
</context>
<context>
    <name>zw::shell::frmMain</name>
    <message>
        <source>開始(&amp;R)</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>停止(&amp;E)</source>
        <translation>Sto&amp;p</translation>
    </message>
    <message>
        <source>オプション(&amp;O)</source>
        <translation>&amp;Options</translation>
    </message>
    <message>
        <source>ｱﾌﾟﾘｹｰｼｮﾝ(&amp;A)</source>
        <translation>&amp;Applications</translation>
    </message>
    <message>
        <source>ログ削除(&amp;D)</source>
        <translation>&amp;Clear Log</translation>
    </message>
    <message>
        <source>ログ保存(&amp;S)</source>
        <translation>Sa&amp;ve Log</translation>
    </message>
    <message>
        <source>終了(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>詳細設定</source>
        <translation>Advanced</translation>
    </message>
    <message>
        <source>名前解決キャッシュ保存</source>
        <translation>Keep the name cache</translation>
    </message>
    <message>
        <source>ログに保存する</source>
        <translation>Save to the log</translation>
    </message>
    <message>
        <source>ホストIP表示</source>
        <translation>Show host addresses</translation>
    </message>
    <message>
        <source>OS Ver Windows2000以降有効です。</source>
        <translation>The tools need the server features of this computer.</translation>
    </message>
    <message>
        <source>コンピュータ名</source>
        <translation>Computer name</translation>
    </message>
    <message>
        <source>受信</source>
        <translation>Received</translation>
    </message>
    <message>
        <source>送信</source>
        <translation>Sent</translation>
    </message>
    <message>
        <source>ｲﾝﾀｰﾌｪｲｽ</source>
        <translation>Interface</translation>
    </message>
    <message>
        <source>接続中のセッション</source>
        <translation>Connected sessions</translation>
    </message>
    <message>
        <source>切断対象</source>
        <translation>To be disconnected</translation>
    </message>
    <message>
        <source>コンピュータ  </source>
        <translation>Computer  </translation>
    </message>
    <message>
        <source>接続中のユーザー  </source>
        <translation>Connected user  </translation>
    </message>
    <message>
        <source>ログをクリアしますか</source>
        <translation>Clear the log?</translation>
    </message>
    <message>
        <source>終了してもよろしいですか</source>
        <translation>Are you sure you want to exit?</translation>
    </message>
    <message>
        <source>警告履歴(&amp;H)</source>
        <translation>Alert &amp;history</translation>
    </message>
    <message>
        <source>このデスクトップには通知領域（トレイ）がないため、ウィンドウを閉じると最小化します。監視は続きます。アプリケーションメニューから起動し直してもこのウィンドウが開きます。プログラムを終わるには「終了」ボタンを押してください。</source>
        <translation>This desktop has no notification area (tray), so closing the window minimizes it. The watch goes on. Starting the program again from the application menu also opens this window. To end the program, press the Exit button.</translation>
    </message>
</context>
<context>
    <name>zw::tools::FailureReason</name>
    <message>
        <source>接続が拒否されました</source>
        <translation>connection refused</translation>
    </message>
    <message>
        <source>相手に届きません</source>
        <translation>unreachable</translation>
    </message>
    <message>
        <source>時間切れです</source>
        <translation>timed out</translation>
    </message>
    <message>
        <source>名前を解決できません</source>
        <translation>the name cannot be resolved</translation>
    </message>
    <message>
        <source>このシステムでは使えません</source>
        <translation>not available on this system</translation>
    </message>
    <message>
        <source>取り消しました</source>
        <translation>cancelled</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>zw::tools::GlobalAddressFetch</name>
    <message>
        <source>応答が大きすぎます（%1 バイト超）</source>
        <translation>the answer is larger than %1 bytes</translation>
    </message>
    <message>
        <source>応答がテキストではありません</source>
        <translation>the answer is not text</translation>
    </message>
</context>
<context>
    <name>zw::tools::LanSurvey</name>
    <message>
        <source>【%1】</source>
        <translation>[%1]</translation>
    </message>
</context>
<context>
    <name>zw::tools::MessageSend</name>
    <message>
        <source>送信が成功しました。</source>
        <translation>The message was sent.</translation>
    </message>
    <message>
        <source>PC名もしくはIPアドレスを確認してください。</source>
        <translation>Check the computer name or IP address.</translation>
    </message>
    <message>
        <source>送信に失敗しました。</source>
        <translation>The message could not be sent.</translation>
    </message>
</context>
<context>
    <name>zw::tools::PortCheck</name>
    <message>
        <source>ﾎﾟｰﾄﾁｪｯｸ中です。</source>
        <translation>Checking port </translation>
    </message>
    <message>
        <source>完了しました。%1 秒</source>
        <translation>Done in %1 s.</translation>
    </message>
    <message>
        <source>使用中のTCPポート（「待受」は接続を待ち受けているもの）</source>
        <translation>TCP ports in use (&quot;listening&quot;: waiting for connections)</translation>
    </message>
    <message>
        <source>待受</source>
        <translation>listening</translation>
    </message>
    <message>
        <source>範囲が正しくありません（%1～%2の番号で、始めが終わり以下）</source>
        <translation>The range is not valid (port numbers %1 to %2, the first no higher than the last)</translation>
    </message>
</context>
<context>
    <name>zw::tools::frmMACHINE</name>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>PC名もしくはIPアドレスを入力して送信ボタンを押してください</source>
        <translation>Enter a computer name or IP address and press Send</translation>
    </message>
    <message>
        <source>相手先(PC名／IPアドレス)</source>
        <translation>To (computer name / IP address)</translation>
    </message>
    <message>
        <source>送信元</source>
        <translation>From</translation>
    </message>
    <message>
        <source>メッセージ内容</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>オープン状態ポートチェック</source>
        <translation>Port check</translation>
    </message>
    <message>
        <source>チェック開始</source>
        <translation>Start Check</translation>
    </message>
    <message>
        <source>グローバルIPアドレス取得</source>
        <translation>Get the global IP address</translation>
    </message>
    <message>
        <source>取得</source>
        <translation>Get</translation>
    </message>
    <message>
        <source>LAN環境内のマシン名、IPアドレス一覧を取得できます</source>
        <translation>Lists the names and IP addresses of the computers on the LAN</translation>
    </message>
    <message>
        <source>調査開始</source>
        <translation>Start Survey</translation>
    </message>
    <message>
        <source>～</source>
        <translation>to</translation>
    </message>
    <message>
        <source>メッセンジャ</source>
        <translation>Messenger</translation>
    </message>
    <message>
        <source>ポートチェック</source>
        <translation>Port Check</translation>
    </message>
    <message>
        <source>グローバルIP</source>
        <translation>Global IP</translation>
    </message>
    <message>
        <source>LANマシン</source>
        <translation>LAN Computers</translation>
    </message>
    <message>
        <source>完了しました。</source>
        <translation>Done.</translation>
    </message>
    <message>
        <source>開始しました。</source>
        <translation>Started.</translation>
    </message>
    <message>
        <source>調査中です。</source>
        <translation>Surveying...</translation>
    </message>
    <message>
        <source>送信(&amp;S)</source>
        <translation>&amp;Send</translation>
    </message>
    <message>
        <source>調べる範囲の最初のポート</source>
        <translation>First port of the range to check</translation>
    </message>
    <message>
        <source>調べる範囲の最後のポート</source>
        <translation>Last port of the range to check</translation>
    </message>
    <message>
        <source>取り消しました。</source>
        <translation>Cancelled.</translation>
    </message>
    <message>
        <source>送信中です。</source>
        <translation>Sending...</translation>
    </message>
    <message>
        <source>取得できませんでした。</source>
        <translation>Failed.</translation>
    </message>
    <message>
        <source>取得しました。</source>
        <translation>Done.</translation>
    </message>
    <message>
        <source>アドレスがhttpでもhttpsでもありません</source>
        <translation>the address is neither http nor https</translation>
    </message>
    <message>
        <source>取得中です。</source>
        <translation>Getting the address...</translation>
    </message>
</context>
</TS>
