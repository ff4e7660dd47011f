#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>

#include "AppTestFiles.h"
#include "PipelineFakes.h"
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

// The batch writes its status and messages in English with numbers in them; the window
// shows them in its language.
TEST_F(TranslatedWindow, TheBatchsOwnTextsAreShownTranslated) {
  const TWindowTranslation german(QLocale(QLocale::German, QLocale::Germany));
  TempDir dir;
  WriteWav(dir / "good.wav", RampPcm(1000, 2, 16), 2, 16, 44100);
  WriteAll(dir / "corrupt.wav", std::vector<uint8_t>(3000, 0x5A));
  TForm1 form;
  QStringList shown;
  form.ShowMessage = [&](const QString& text) { shown << text; };
  form.NotifyDesktop = [](const QString&, const QString&) {};
  form.btnConvertClick();
  EXPECT_EQ(shown, QStringList{QStringLiteral(
                       "Wählen Sie einen Zielordner und fügen Sie Dateien zum Umwandeln hinzu")});
  form.cbKonvertTo->setCurrentIndex(form.cbKonvertTo->findText(QStringLiteral(".wav")));
  form.cbKonvertToChange();
  form.OutputDirtxt->setText(QString::fromStdString(dir / "out"));
  form.FileOpen1Accept(
      {QString::fromStdString(dir / "good.wav"), QString::fromStdString(dir / "corrupt.wav")});
  form.btnConvertClick();
  ASSERT_TRUE(PumpUntil([&] { return !form.Converter()->Running(); }, 30000));
  EXPECT_EQ(form.StatusBar1->text(), QStringLiteral("Fertig! 1 von 2 Dateien fehlgeschlagen"));
  EXPECT_EQ(form.ListBox1->StatusText(1),
            QStringLiteral("Fehlgeschlagen: Keine gültige oder unterstützte Audiodatei"));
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

// tunevert-cli run with only the given locale variables; its standard output and error.
std::string RunCliIn(const std::string& Locale, const std::string& Args, int& Status) {
  const std::string command = "env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG " + Locale + " " +
                              TUNEVERT_CLI + " " + Args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[512];
  while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int raw = pipe != nullptr ? pclose(pipe) : -1;
  Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

// The line ending a batch without its time, which must keep its decimal point.
std::string SummaryWithoutTime(const std::string& Output) {
  const size_t start = Output.rfind('\n', Output.size() - 2) + 1;
  const std::string line = Output.substr(start);
  std::smatch time;
  EXPECT_TRUE(std::regex_search(line, time, std::regex(" [0-9]+\\.[0-9] s\n$"))) << Output;
  return time.empty() ? line : line.substr(0, static_cast<size_t>(time.position(0)));
}

TEST(CliLanguage, TheSummaryAndUsageErrorsSpeakTheWindowsLanguageAndPrefixesStayEnglish) {
  TempDir dir;
  WriteWav(dir / "good.wav", RampPcm(800, 1, 16), 1, 16, 8000);
  WriteAll(dir / "bad.wav", std::vector<uint8_t>(64, 0x5a));
  const std::string batch = "-f flac -o " + Quoted(dir / "out") + " " + Quoted(dir / "good.wav") +
                            " " + Quoted(dir / "bad.wav");
  int status = 0;

  std::string output = RunCliIn("LANG=de_DE.UTF-8", batch, status);
  EXPECT_EQ(status, 1) << output;
  EXPECT_EQ(SummaryWithoutTime(output), "1 umgewandelt, 1 fehlgeschlagen, 0 übersprungen in");
  EXPECT_NE(output.find("done: " + dir / "good.wav"), std::string::npos) << output;
  EXPECT_NE(output.find("failed: " + dir / "bad.wav"), std::string::npos) << output;

  // LANGUAGE ranks above LANG, LC_ALL above both; a language we have no file for is English.
  output = RunCliIn("LANG=de_DE.UTF-8 LANGUAGE=fr:de", batch, status);
  EXPECT_EQ(SummaryWithoutTime(output), "1 converti(s), 1 en échec, 0 ignoré(s) en");
  output = RunCliIn("LANG=de_DE.UTF-8 LC_ALL=C", batch, status);
  EXPECT_EQ(SummaryWithoutTime(output), "1 converted, 1 failed, 0 skipped in");
  output = RunCliIn("LANG=pt_BR.UTF-8", batch, status);
  EXPECT_EQ(SummaryWithoutTime(output), "1 converted, 1 failed, 0 skipped in");

  // The output made above is left; the failed one would be tried again.
  output = RunCliIn("LANG=es_ES.UTF-8", "--dry-run --existing skip " + batch, status);
  EXPECT_NE(output.find("simulación: 1 por convertir, 0 por copiar, 0 por eliminar, 0 sin "
                        "cambios, 1 omitidos\n"),
            std::string::npos)
      << output;

  // The usage text after the error speaks the same language.
  output = RunCliIn("LANG=es_ES.UTF-8", "--bits 24 -f mp3 x.wav", status);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(output.substr(0, output.find('\n')),
            "tunevert-cli: --bits solo se aplica a wav, flac y alac");
  EXPECT_NE(output.find("\nUso: tunevert-cli [OPTION]... FILE|FOLDER...\n"), std::string::npos)
      << output;
}

// Characters, not bytes: the translations are UTF-8.
size_t Columns(const std::string& Line) {
  return static_cast<size_t>(
      std::count_if(Line.begin(), Line.end(), [](char c) { return (c & 0xc0) != 0x80; }));
}

TEST(CliLanguage, HelpIsTranslatedWithTheOptionColumnKept) {
  int status = 0;
  const std::string english = RunCliIn("LC_ALL=C", "--help", status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(english.find("\n  -o DIR           output folder, created when missing (default: the "
                         "current folder)\n"),
            std::string::npos)
      << english;

  const std::string german = RunCliIn("LANG=de_DE.UTF-8", "--help", status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(german.find("\n  -o DIR           Ausgabeordner, wird bei Bedarf angelegt (Vorgabe: "
                        "der aktuelle Ordner)\n"),
            std::string::npos)
      << german;
  // Options, metavariables and templates stay as typed.
  EXPECT_NE(german.find("\"{albumartist|artist}/{album}/{track:02} {title}\""), std::string::npos);
  EXPECT_NE(german.find("\n  --replaygain track|album\n                   die Lautheit"),
            std::string::npos)
      << german;

  // Every option's text starts in column 19 and wraps back to it, within 91 columns; the
  // translations are longer than the English, so they wrap where it did not.
  size_t optionLines = 0;
  size_t continuationLines = 0;
  std::istringstream lines(german);
  std::string line;
  while (std::getline(lines, line)) {
    EXPECT_LE(Columns(line), 91u) << line;
    // An option too long for the column stands alone, its text on the next line.
    const bool option = line.rfind("  -", 0) == 0;
    if (option && std::count(line.begin() + 2, line.end(), ' ') > 1) {
      ++optionLines;
      EXPECT_TRUE(line[18] == ' ' && line[19] != ' ') << line;
    } else if (line.rfind(std::string(19, ' '), 0) == 0) {
      ++continuationLines;
      EXPECT_NE(line[19], ' ') << line;
    }
  }
  EXPECT_GE(optionLines, 30u) << german;
  EXPECT_GT(continuationLines, 20u) << german;
}

}  // namespace
