// Desktop notifications against a notification service of the test's own on a private
// session bus (run under dbus-run-session): no desktop runs where the tests do.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <optional>
#include <utility>

#include "app/DesktopNotifier.h"

using namespace tunevert;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Records each Notify call and answers with the next id, as a notification daemon does.
class TFakeNotificationService final : public QDBusVirtualObject {
 public:
  struct TCall {
    QString Summary, Body;
    uint Replaces = 0;
    QStringList Actions;
  };
  std::vector<TCall> Calls;

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& Message, const QDBusConnection& Connection) override {
    if (Message.member() != QStringLiteral("Notify")) return false;
    const QList<QVariant> args = Message.arguments();
    if (args.size() != 8) return false;
    Calls.push_back(
        {args[3].toString(), args[4].toString(), args[1].toUInt(), args[5].toStringList()});
    Connection.send(Message.createReply(QVariant::fromValue(static_cast<uint>(Calls.size()))));
    return true;
  }
};

// The event loop run until what the test waits for calls Quit; the cap only keeps a broken
// test from hanging.
class TWait {
 public:
  void Quit() {
    FDone = true;
    FLoop.quit();
  }
  // Whether Quit was called (since the last Run).
  bool Run() {
    if (!FDone) {
      QTimer::singleShot(20000, &FLoop, &QEventLoop::quit);
      FLoop.exec();
    }
    return std::exchange(FDone, false);
  }

 private:
  QEventLoop FLoop;
  bool FDone = false;
};

void EmitAction(uint Id, const QString& Action) {
  QDBusMessage signal =
      QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
  signal << Id << Action;
  QDBusConnection::sessionBus().send(signal);
}

}  // namespace

TEST(DesktopNotifier, NothingHappensWithoutAService) {
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
  TDesktopNotifier notifier;
  TWait answered;
  std::optional<bool> shown;
  notifier.OnAnswered = [&](bool Shown) {
    shown = Shown;
    answered.Quit();
  };
  notifier.Notify(QStringLiteral("Batch finished"), QStringLiteral("3 converted"));
  ASSERT_TRUE(answered.Run());
  EXPECT_EQ(shown, false);
}

TEST(DesktopNotifier, ShowsReplacesAndRaisesOnClick) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  ASSERT_TRUE(bus.isConnected()) << "run under dbus-run-session";
  TFakeNotificationService service;
  ASSERT_TRUE(bus.registerVirtualObject(kPath, &service));
  ASSERT_TRUE(bus.registerService(kService));

  TDesktopNotifier notifier;
  TWait answered, clicked;
  int activated = 0;
  notifier.OnAnswered = [&](bool Shown) {
    EXPECT_TRUE(Shown);
    answered.Quit();
  };
  notifier.OnActivated = [&] {
    ++activated;
    clicked.Quit();
  };
  notifier.Notify(QStringLiteral("Batch finished"), QStringLiteral("12 converted, 1 failed"));
  ASSERT_TRUE(answered.Run());
  ASSERT_EQ(service.Calls.size(), 1u);
  EXPECT_EQ(service.Calls[0].Summary, QStringLiteral("Batch finished"));
  EXPECT_EQ(service.Calls[0].Body, QStringLiteral("12 converted, 1 failed"));
  EXPECT_EQ(service.Calls[0].Replaces, 0u);
  EXPECT_TRUE(service.Calls[0].Actions.contains(QStringLiteral("default")));

  // A click on another program's notification, or on an action of ours other than the click,
  // does nothing; the click on ours does.
  EmitAction(7, QStringLiteral("default"));
  EmitAction(1, QStringLiteral("other"));
  EmitAction(1, QStringLiteral("default"));
  // Signals arrive in order: the ones before the click were seen first.
  ASSERT_TRUE(clicked.Run());
  EXPECT_EQ(activated, 1);

  // The next batch's notification takes the place of the one still shown.
  notifier.Notify(QStringLiteral("Batch finished"), QStringLiteral("2 converted"));
  ASSERT_TRUE(answered.Run());
  ASSERT_EQ(service.Calls.size(), 2u);
  EXPECT_EQ(service.Calls[1].Replaces, 1u);

  bus.unregisterService(kService);
  bus.unregisterObject(kPath);
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
