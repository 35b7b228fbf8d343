// Holds many SMB sessions open to one share, each on a connection of its own (one client
// library context per session), driven by lines on standard input:
//   open N   connect N more sessions, a few milliseconds apart
//   close N  end the N oldest sessions
//   hold     a client that is cut off: connect, list the share every 200 ms, connect again
//            100 ms after the connection fails; never answers
// After open and close it prints "ok <sessions held>". Arguments: server address, port,
// client configuration file, user, password.
#include <libsmbclient.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <string>
#include <thread>

namespace {

std::string user, password;

void credentials(SMBCCTX*, const char*, const char*, char* workgroup, int workgroupLength,
                 char* username, int usernameLength, char* pass, int passLength) {
    std::snprintf(workgroup, std::size_t(workgroupLength), "%s", "WORKGROUP");
    std::snprintf(username, std::size_t(usernameLength), "%s", user.c_str());
    std::snprintf(pass, std::size_t(passLength), "%s", password.c_str());
}

struct Session {
    SMBCCTX* context = nullptr;
    SMBCFILE* dir = nullptr;
};

SMBCCTX* newContext(const char* config, unsigned port) {
    SMBCCTX* c = smbc_new_context();
    if (!c)
        return nullptr;
    smbc_setConfiguration(c, config);
    smbc_setPort(c, std::uint16_t(port));
    smbc_setTimeout(c, 20000);
    smbc_setOptionUseKerberos(c, 0);
    smbc_setOptionFallbackAfterKerberos(c, 1);
    smbc_setOptionNoAutoAnonymousLogin(c, 1);
    smbc_setFunctionAuthDataWithContext(c, credentials);
    if (!smbc_init_context(c)) {
        smbc_free_context(c, 1);
        return nullptr;
    }
    return c;
}

void end(Session& s) {
    if (s.dir)
        smbc_getFunctionClosedir(s.context)(s.context, s.dir);
    smbc_free_context(s.context, 1);
}

// Connects and opens the share's root; the connection stays with the context.
bool connect(Session& s, const char* config, unsigned port, const std::string& url) {
    s.context = newContext(config, port);
    if (!s.context)
        return false;
    s.dir = smbc_getFunctionOpendir(s.context)(s.context, url.c_str());
    if (!s.dir) {
        end(s);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s ADDRESS PORT CONFIG USER PASSWORD\n", argv[0]);
        return 2;
    }
    const std::string url = std::string("smb://") + argv[1] + "/share";
    const unsigned port = unsigned(std::stoul(argv[2]));
    const char* config = argv[3];
    user = argv[4];
    password = argv[5];

    std::deque<Session> held;
    std::string cmd;
    long n = 0;
    while (std::cin >> cmd >> n) {
        if (cmd == "open") {
            int failures = 0;
            for (long i = 0; i < n; ++i) {
                Session s;
                if (connect(s, config, port, url))
                    held.push_back(s);
                else if (++failures == 1)
                    std::fprintf(stderr, "connect failed: %s\n", std::strerror(errno));
                // A modest pace: each connection costs the server a process.
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
        } else if (cmd == "close") {
            for (long i = 0; i < n && !held.empty(); ++i) {
                end(held.front());
                held.pop_front();
            }
        } else if (cmd == "hold") {
            for (;;) {
                Session s;
                if (connect(s, config, port, url)) {
                    for (;;) {
                        smbc_getFunctionClosedir(s.context)(s.context, s.dir);
                        s.dir = smbc_getFunctionOpendir(s.context)(s.context, url.c_str());
                        if (!s.dir)
                            break;
                        std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    }
                    end(s);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        std::printf("ok %zu\n", held.size());
        std::fflush(stdout);
    }
    for (Session& s : held)
        end(s);
    return 0;
}
