#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace tunevert {

// Desktop notifications through the session bus's notification service. Where no service
// runs (no desktop, no bus) a notification is simply not shown: nothing waits and nothing
// fails.
class TDesktopNotifier final : public QObject {
  Q_OBJECT

 public:
  explicit TDesktopNotifier(QObject* Parent = nullptr);

  // Shows Summary and Body; a click on it calls OnActivated. A newer notification replaces
  // the one still shown.
  void Notify(const QString& Summary, const QString& Body);
  std::function<void()> OnActivated;
  // After each Notify, once the bus has answered: whether a service took it.
  std::function<void(bool Shown)> OnAnswered;

 private Q_SLOTS:
  void ActionInvoked(uint Id, const QString& Action);
  void NotificationClosed(uint Id, uint Reason);

 private:
  uint FShown = 0;  // the service's id of the notification still shown, 0 for none
  bool FListening = false;
};

}  // namespace tunevert
