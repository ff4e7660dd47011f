#pragma once

#include <memory>
#include <string>
#include <vector>

// Marks a text for the translation tools; the build without Qt has no translations.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x
#endif

namespace tunevert {

// The command line's texts in the user's language (chosen as the window chooses its own)
// while this lives; English without it, or when the program has no translation for them.
class TCliLanguage {
 public:
  TCliLanguage();
  ~TCliLanguage();
  TCliLanguage(const TCliLanguage&) = delete;
  TCliLanguage& operator=(const TCliLanguage&) = delete;

 private:
  struct TTranslator;
  std::unique_ptr<TTranslator> FTranslator;
};

// English, one of the "tunevert-cli" texts, translated, its %1, %2... replaced by Args.
std::string CliText(const char* English, const std::vector<std::string>& Args = {});

// Text's %1, %2... (up to %9) replaced by Args; other % signs kept.
std::string WithArguments(const std::string& Text, const std::vector<std::string>& Args);

}  // namespace tunevert
