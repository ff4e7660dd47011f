#include "app/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace tunevert {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// Long enough to be seen on return to the desk, short of staying for good.
constexpr int kShownMs = 15000;

}  // namespace

TDesktopNotifier::TDesktopNotifier(QObject* Parent) : QObject(Parent) {}

void TDesktopNotifier::Notify(const QString& Summary, const QString& Body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    if (OnAnswered) OnAnswered(false);
    return;
  }
  if (!FListening) {
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(ActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(NotificationClosed(uint, uint)));
    FListening = true;
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("io.github.tunevert.Tunevert"));
  // "default" is the click on the notification itself.
  call << QStringLiteral("Tunevert") << FShown << QStringLiteral("io.github.tunevert.Tunevert")
       << Summary << Body << QStringList{QStringLiteral("default"), QStringLiteral("Show")} << hints
       << kShownMs;
  // Asynchronous: a service that is missing or slow never holds up the window.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this](QDBusPendingCallWatcher* Finished) {
            const QDBusPendingReply<uint> reply = *Finished;
            if (!reply.isError()) FShown = reply.value();
            Finished->deleteLater();
            if (OnAnswered) OnAnswered(!reply.isError());
          });
}

void TDesktopNotifier::ActionInvoked(uint Id, const QString& Action) {
  if (Id == 0 || Id != FShown) return;
  if (Action == QStringLiteral("default") && OnActivated) OnActivated();
}

void TDesktopNotifier::NotificationClosed(uint Id, uint /*Reason*/) {
  if (Id == FShown) FShown = 0;
}

}  // namespace tunevert
