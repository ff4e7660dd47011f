#include "app/CliText.h"

#if TUNEVERT_CLI_TRANSLATIONS
#include <QLocale>
#include <QTranslator>

#include "app/Translations.h"
#endif

namespace tunevert {

namespace {

#if TUNEVERT_CLI_TRANSLATIONS
const QTranslator* gTranslator = nullptr;
#endif

}  // namespace

// Looked up directly rather than installed: installing needs an application object, which
// would also switch the C library to the user's locale and with it the numbers printed.
struct TCliLanguage::TTranslator {
#if TUNEVERT_CLI_TRANSLATIONS
  QTranslator Own;
#endif
};

TCliLanguage::TCliLanguage() {
#if TUNEVERT_CLI_TRANSLATIONS
  const QString language = ChooseWindowLanguage(QLocale::system().uiLanguages(), WindowLanguages());
  if (language.isEmpty() || gTranslator != nullptr) return;
  FTranslator = std::make_unique<TTranslator>();
  if (FTranslator->Own.load(QStringLiteral("tunevert_") + language, QStringLiteral(":/i18n")))
    gTranslator = &FTranslator->Own;
  else
    FTranslator.reset();
#endif
}

TCliLanguage::~TCliLanguage() {
#if TUNEVERT_CLI_TRANSLATIONS
  if (FTranslator != nullptr) gTranslator = nullptr;
#endif
}

std::string CliText(const char* English, const std::vector<std::string>& Args) {
#if TUNEVERT_CLI_TRANSLATIONS
  if (gTranslator != nullptr) {
    const QString translated = gTranslator->translate("tunevert-cli", English);
    if (!translated.isEmpty()) return WithArguments(translated.toStdString(), Args);
  }
#endif
  return WithArguments(English, Args);
}

std::string WithArguments(const std::string& Text, const std::vector<std::string>& Args) {
  std::string result;
  result.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    const size_t index = i + 1 < Text.size() ? static_cast<size_t>(Text[i + 1] - '1') : 9;
    if (Text[i] == '%' && index < 9 && index < Args.size()) {
      result += Args[index];
      ++i;
    } else {
      result += Text[i];
    }
  }
  return result;
}

}  // namespace tunevert
