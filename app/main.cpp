#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QMetaObject>
#include <QTimer>
#include <string>
#include <vector>

#include "app/Translations.h"
#include "app/UMessage.h"
#include "app/Unit1.h"
#include "platform/Thread.h"
#include "update/Update.h"
#include "winmedia/wmfintf.h"

using namespace tunevert;

namespace {

void ApplyObsidianStyle(QApplication& app) {
  QFile style(QStringLiteral(":/styles/obsidian.qss"));
  if (!style.open(QIODevice::ReadOnly)) {
    qWarning("The Obsidian style could not be loaded; using the default look.");
    return;
  }
  app.setStyle(QStringLiteral("Fusion"));
  app.setStyleSheet(QString::fromUtf8(style.readAll()));
}

// Drawn at any size where Qt has its SVG plugin; otherwise the sizes rendered from the SVG,
// so a scaled screen gets a larger one shrunk rather than a small one blown up.
QIcon ApplicationIcon() {
  const QIcon scalable(QStringLiteral(":/icons/tunevert.svg"));
  // Without the plugin the icon is not null, it only draws nothing.
  if (!scalable.pixmap(QSize(64, 64)).isNull()) return scalable;
  QIcon icon;
  for (const int size : {48, 128, 256})
    icon.addFile(QStringLiteral(":/icons/tunevert-%1.png").arg(size), QSize(size, size));
  return icon;
}

int RunApplication(int argc, char** argv) {
  QApplication app(argc, argv);
  // LANGUAGE, LC_ALL, LC_MESSAGES or LANG; English when we have none of the user's languages.
  const TWindowTranslation translation;
  ApplyObsidianStyle(app);
  NameApplication();
  QApplication::setWindowIcon(ApplicationIcon());
  // Desktops that show the installed icon (the scalable one) find it through this.
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tunevert.Tunevert"));
  // Worker events reach the window through the main-thread queue; wake the event loop.
  SetWakeMainThread([] {
    QMetaObject::invokeMethod(
        qApp, [] { CheckSynchronize(0); }, Qt::QueuedConnection);
  });

  TForm1 form;
  TfrmMessage frmMessage;
  frmMessage.hide();
  TfrmUpdate frmUpdate;
  form.frmMessage = &frmMessage;
  form.frmUpdate = &frmUpdate;
  // What "Open With" and the desktop file's %F pass; Qt has taken its own options out of
  // argv. The bytes themselves: arguments() would have lost those that are not UTF-8.
  form.AddPaths(std::vector<std::string>(argv + 1, argv + argc));
  form.show();
  // Lets an installation check see the window come up and close as after File > Exit.
  if (qEnvironmentVariableIsSet("TUNEVERT_QUIT_AFTER_START"))
    QTimer::singleShot(0, &form, &QWidget::close);
  const int result = QApplication::exec();
  form.frmMessage = nullptr;
  form.frmUpdate = nullptr;
  SetWakeMainThread(nullptr);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  SetMainThread();
  LoadWMRuntime();
  const int result = RunApplication(argc, argv);
  // Every component holding runtime interfaces is gone by now.
  UnloadWMRuntime();
  return result;
}
