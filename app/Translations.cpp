#include "app/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>

namespace tunevert {

namespace {

// Where the build puts the compiled translations, inside the program.
const QString kTranslationFolder = QStringLiteral(":/i18n");
const QString kPrefix = QStringLiteral("tunevert_");

}  // namespace

QStringList WindowLanguages() {
  QStringList languages;
  const QStringList files =
      QDir(kTranslationFolder)
          .entryList({kPrefix + QStringLiteral("*.qm")}, QDir::Files, QDir::Name);
  for (const QString& file : files) languages << file.mid(kPrefix.size()).chopped(3);
  return languages;
}

QString ChooseWindowLanguage(const QStringList& UiLanguages, const QStringList& Available) {
  for (QString language : UiLanguages) {
    language.replace(QLatin1Char('-'), QLatin1Char('_'));
    // "de_AT" falls back to "de"; "zh_Hant_TW" to "zh_Hant", then "zh".
    for (;;) {
      if (language.compare(QStringLiteral("en"), Qt::CaseInsensitive) == 0) return {};
      for (const QString& available : Available)
        if (language.compare(available, Qt::CaseInsensitive) == 0) return available;
      const qsizetype cut = language.lastIndexOf(QLatin1Char('_'));
      if (cut <= 0) break;
      language.truncate(cut);
    }
  }
  return {};
}

TWindowTranslation::TWindowTranslation(const QLocale& Locale)
    : FLanguage(ChooseWindowLanguage(Locale.uiLanguages(), WindowLanguages())) {
  if (FLanguage.isEmpty()) return;
  if (FOwn.load(kPrefix + FLanguage, kTranslationFolder))
    FOwnInstalled = QCoreApplication::installTranslator(&FOwn);
  // The toolkit's buttons and file dialogs; its translations are a package of their own and
  // may not be installed.
  if (FToolkit.load(QStringLiteral("qtbase_") + FLanguage,
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    FToolkitInstalled = QCoreApplication::installTranslator(&FToolkit);
}

TWindowTranslation::~TWindowTranslation() {
  if (FToolkitInstalled) QCoreApplication::removeTranslator(&FToolkit);
  if (FOwnInstalled) QCoreApplication::removeTranslator(&FOwn);
}

}  // namespace tunevert
