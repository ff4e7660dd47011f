#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QSettings>

#include "AppTestFiles.h"
#include "app/Translations.h"
#include "app/Unit1.h"
#include "app/Version.h"
#include "update/Update.h"

// Failures show texts as text.
inline void PrintTo(const QString& Text, std::ostream* Out) {
  *Out << '"' << Text.toStdString() << '"';
}

using namespace tunevert;
using namespace tunevert::testing;

namespace {

const QStringList kShipped = {QStringLiteral("de"), QStringLiteral("es"), QStringLiteral("fr")};

TEST(WindowLanguage, TheFirstOfTheUsersLanguagesThatIsEnglishOrShipped) {
  auto choose = [](const QStringList& ui) { return ChooseWindowLanguage(ui, kShipped); };
  EXPECT_EQ(choose({QStringLiteral("de-DE"), QStringLiteral("de")}), QStringLiteral("de"));
  // A region or script we have no file for falls back to its language.
  EXPECT_EQ(choose({QStringLiteral("de-AT")}), QStringLiteral("de"));
  EXPECT_EQ(choose({QStringLiteral("es_419")}), QStringLiteral("es"));
  EXPECT_EQ(choose({QStringLiteral("it-IT"), QStringLiteral("fr-CA")}), QStringLiteral("fr"));
  // English ranked above a shipped language wins: it is the window's own.
  EXPECT_EQ(choose({QStringLiteral("en-US"), QStringLiteral("de")}), QString());
  EXPECT_EQ(choose({QStringLiteral("pt-BR"), QStringLiteral("pt")}), QString());
  EXPECT_EQ(choose({}), QString());
  // "english" is no region of "en", nor "des" of "de".
  EXPECT_EQ(choose({QStringLiteral("english"), QStringLiteral("des"), QStringLiteral("fr")}),
            QStringLiteral("fr"));
}

TEST(WindowLanguage, EveryShippedTranslationIsInsideTheProgram) {
  EXPECT_EQ(WindowLanguages(), kShipped);
}

// Every test starts from an empty configuration folder of its own.
class TranslatedWindow : public ::testing::Test {
 protected:
  TranslatedWindow() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(Config.Path.string()));
    setenv("XDG_STATE_HOME", State.Path.c_str(), 1);
  }
  TempDir Config, State;
};

TEST_F(TranslatedWindow, AGermanLocaleGivesAGermanWindowUntilTheTranslationEnds) {
  {
    const TWindowTranslation german(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_EQ(german.Language(), QStringLiteral("de"));
    TForm1 form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Tunevert %1 – von Quorvel Software")
                                      .arg(QString::fromUtf8(kTunevertVersion)));
    EXPECT_EQ(form.btnFileOpen->text(), QStringLiteral("Dateien hinzufügen"));
    EXPECT_EQ(form.btnAddFolder->text(), QStringLiteral("Ordner hinzufügen"));
    EXPECT_EQ(form.btnClearFileList->text(), QStringLiteral("Liste leeren"));
    EXPECT_EQ(form.btnConvert->text(), QStringLiteral("Umwandeln!"));
    EXPECT_EQ(form.btnDeleteFromFileList->text(),
              QStringLiteral("Auswahl aus der Liste entfernen"));
    EXPECT_EQ(form.menuBar()->actions().value(0)->text(), QStringLiteral("&Datei"));
    EXPECT_EQ(form.ListBox1->headerItem()->text(TFileListBox::colStatus), QStringLiteral("Status"));
    EXPECT_EQ(form.ListBox1->headerItem()->text(TFileListBox::colFile), QStringLiteral("Datei"));
    EXPECT_EQ(form.cbMaxRate->itemText(0), QStringLiteral("Aus"));
    EXPECT_EQ(form.btnConvert->accessibleName(), QStringLiteral("Umwandeln"));
    // Texts set later, and the labels the formats bring.
    form.cbKonvertTo->setCurrentIndex(form.cbKonvertTo->findText(QStringLiteral(".flac")));
    form.cbKonvertToChange();
    EXPECT_EQ(form.lblBitrate->text(), QStringLiteral("Stufe:"));
    EXPECT_TRUE(TForm1::OpenFileFilter().startsWith(QStringLiteral("Alle unterstützten Formate (")))
        << TForm1::OpenFileFilter().toStdString();
    QString error;
    TForm1::CheckOutputFolder(QStringLiteral("relative"), error);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Der Zielordner „relative“")))
        << error.toStdString();
    TfrmUpdate update;
    EXPECT_EQ(update.btnUpdate->text(), QStringLiteral("Aktualisieren"));
    EXPECT_EQ(update.btnNo->text(), QStringLiteral("Nicht jetzt"));
  }
  TForm1 form;
  EXPECT_EQ(form.btnFileOpen->text(), QStringLiteral("Add Files"));
  EXPECT_EQ(form.cbMaxRate->itemText(0), QStringLiteral("None"));
}

TEST_F(TranslatedWindow, TheToolkitsOwnButtonsFollowWhenItsTranslationsAreInstalled) {
  const QString installed =
      QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm");
  if (!QFileInfo::exists(installed)) GTEST_SKIP() << "no " << installed.toStdString();
  auto cancelText = [] {
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text();
  };
  const QString english = cancelText();
  const TWindowTranslation german(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(cancelText().remove(QLatin1Char('&')), QStringLiteral("Abbrechen"))
      << english.toStdString();
}

// Two entries of one menu with the same Alt letter make the letter pick neither.
void ExpectDistinctMnemonics(const QList<QAction*>& Actions, const QString& Where) {
  QSet<QChar> seen;
  for (const QAction* action : Actions) {
    const QString text = action->text();
    const qsizetype at = text.indexOf(QLatin1Char('&'));
    if (at < 0 || at + 1 >= text.size()) continue;
    const QChar letter = text.at(at + 1).toLower();
    EXPECT_FALSE(seen.contains(letter)) << Where.toStdString() << ": " << text.toStdString();
    seen.insert(letter);
  }
}

TEST_F(TranslatedWindow, EveryShippedLanguageTranslatesTheWindow) {
  for (const QString& language : WindowLanguages()) {
    const TWindowTranslation translation{QLocale(language)};
    ASSERT_EQ(translation.Language(), language);
    TForm1 form;
    EXPECT_NE(form.btnConvert->text(), QStringLiteral("Convert!")) << language.toStdString();
    EXPECT_NE(form.btnFileOpen->text(), QStringLiteral("Add Files")) << language.toStdString();
    ExpectDistinctMnemonics(form.menuBar()->actions(), language);
    for (const QAction* menu : form.menuBar()->actions())
      ExpectDistinctMnemonics(menu->menu()->actions(), language + QLatin1Char(' ') + menu->text());
    EXPECT_NE(form.ListBox1->EmptyText,
              QStringLiteral("Drop audio files or folders here, or use Add Files"))
        << language.toStdString();
  }
}

TEST_F(TranslatedWindow, TheUpdateDialogsButtonsHoldTheirTranslatedTexts) {
  for (const QString& language : WindowLanguages()) {
    const TWindowTranslation translation{QLocale(language)};
    TfrmUpdate update;
    for (const QPushButton* button : {update.btnNo, update.btnUpdate})
      EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()) + 20)
          << language.toStdString() << ": " << button->text().toStdString();
    EXPECT_LE(update.btnNo->geometry().right(), update.btnUpdate->x()) << language.toStdString();
  }
}

// The choices are remembered by position or number, never by the text a language shows.
TEST_F(TranslatedWindow, ChoicesMadeInOneLanguageAreRememberedInAnother) {
  {
    const TWindowTranslation french(QLocale(QLocale::French, QLocale::France));
    TForm1 form;
    form.cbExisting->setCurrentIndex(1);
    form.cbReplayGain->setCurrentIndex(2);
    form.cbMaxRate->setCurrentIndex(form.cbMaxRate->findText(QStringLiteral("48000")));
    form.SaveSettings();
  }
  {
    TForm1 form;
    EXPECT_EQ(form.cbExisting->currentText(), QStringLiteral("Skip"));
    EXPECT_EQ(form.cbReplayGain->currentText(), QStringLiteral("Album"));
    EXPECT_EQ(form.cbMaxRate->currentText(), QStringLiteral("48000"));
    form.cbMaxRate->setCurrentIndex(0);
    form.SaveSettings();
  }
  const TWindowTranslation spanish(QLocale(QLocale::Spanish, QLocale::Spain));
  TForm1 form;
  EXPECT_EQ(form.cbMaxRate->currentText(), QStringLiteral("No"));
  EXPECT_EQ(form.cbReplayGain->currentText(), QStringLiteral("Álbum"));
}

}  // namespace
