/*
 * Boils the end-of-session events down to a single signal.
 */
#include "SessionEndWatch.h"

#include <QCoreApplication>
#include <QEvent>

namespace zw::shell {

SessionEndWatch::SessionEndWatch(QObject* parent) : QObject(parent) {}

void SessionEndWatch::watchQuitEvents(QCoreApplication& app) {
    app.installEventFilter(this);
}

void SessionEndWatch::handle(Event event) {
    if (event == Event::SaveRequested || ended_)
        return;
    // Set before the signal, so a slot that calls handle again cannot emit it twice.
    ended_ = true;
    emit sessionEnded();
}

bool SessionEndWatch::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application also sees events of other objects, hence the check on watched.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
        handle(Event::QuitRequested);
    return false; // the application still quits as asked
}

} // namespace zw::shell
