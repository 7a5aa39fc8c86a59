// cli::CommandLine: the options of one command-line tool (zulhost, zulclient,
// zulbench, zulstress), each with its value's kind, its range and a line of
// help. Parse checks every option and number, and answers --help.
//
//   cli::CommandLine line("zultool", "zultool --port PORT [--verbose]", "What it does.");
//   line.Number("--port", "PORT", "the server's port", 1, 65535, &port);
//   line.Flag("--verbose", "print more", &verbose);
//   if (const int exit = line.Parse(argc, argv); exit >= 0) return exit;
//
// Parse returns -1 when the tool goes on; 0 after printing the help to
// standard output (--help or -h); 2 after naming a bad option or value on
// standard error. Words that are no option are collected as arguments when
// the tool takes them (Arguments), else refused; after "--" every word is one. The targets of the options
// are the caller's and must outlive Parse; they keep their defaults unless
// given.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace cli {

class CommandLine {
 public:
  // synopsis: one or more usage lines; description: what the tool does.
  CommandLine(std::string program, std::string synopsis, std::string description)
      : m_program(std::move(program)), m_synopsis(std::move(synopsis)), m_description(std::move(description)) {}

  void Flag(const char* name, const char* help, bool* target) {
    m_options.push_back({name, nullptr, help, [target](const char*) {
                           *target = true;
                           return std::string();
                         }});
  }

  void Text(const char* name, const char* value, const char* help, std::string* target) {
    m_options.push_back({name, value, help, [target](const char* text) {
                           *target = text;
                           return std::string();
                         }});
  }

  // An integer in [minimum, maximum], stored into any integer type.
  template <class Integer>
  void Number(const char* name, const char* value, const char* help, long long minimum, long long maximum,
              Integer* target) {
    m_options.push_back({name, value, help, [=](const char* text) {
                           long long parsed = 0;
                           const std::string problem = CheckNumber(text, minimum, maximum, &parsed);
                           if (problem.empty()) *target = static_cast<Integer>(parsed);
                           return problem;
                         }});
  }

  // "" when text is a whole number in [minimum, maximum] (stored in *out), else
  // what is wrong with it; for arguments that are numbers.
  static std::string CheckNumber(const char* text, long long minimum, long long maximum, long long* out) {
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || parsed < minimum || parsed > maximum)
      return "'" + std::string(text) + "' is not a whole number from " + std::to_string(minimum) + " to " +
             std::to_string(maximum);
    *out = parsed;
    return std::string();
  }

  // A decimal number in [minimum, maximum].
  void Decimal(const char* name, const char* value, const char* help, double minimum, double maximum,
               double* target) {
    m_options.push_back({name, value, help, [=](const char* text) {
                           char* end = nullptr;
                           errno = 0;
                           const double parsed = std::strtod(text, &end);
                           if (*text == '\0' || *end != '\0' || errno != 0 || !std::isfinite(parsed) ||
                               parsed < minimum || parsed > maximum)
                             return "'" + std::string(text) + "' is not a number from " + Format(minimum) +
                                    " to " + Format(maximum);
                           *target = parsed;
                           return std::string();
                         }});
  }

  // The words that are no option land in *target, in order; help describes them.
  void Arguments(const char* help, std::vector<std::string>* target) {
    m_argumentsHelp = help;
    m_arguments = target;
  }

  // Lines printed after the options in the help (scenarios, exit codes, ...).
  void Epilogue(std::string text) { m_epilogue = std::move(text); }

  int Parse(int argc, char** argv) const {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
      const std::string word = argv[i];
      if (!optionsEnded && word == "--") {
        optionsEnded = true;
        continue;
      }
      if (optionsEnded || word.size() < 2 || word[0] != '-') {
        if (m_arguments == nullptr) return Fail("unexpected argument '" + word + "'");
        m_arguments->push_back(word);
        continue;
      }
      if (word == "--help" || word == "-h") {
        PrintHelp();
        return 0;
      }
      const Option* option = Find(word);
      if (option == nullptr) return Fail("unknown option " + word);
      const char* value = nullptr;
      if (option->value != nullptr) {
        if (i + 1 >= argc) return Fail(word + " needs a value " + option->value);
        value = argv[++i];
      }
      const std::string problem = option->apply(value);
      if (!problem.empty()) return Fail(word + ": " + problem);
    }
    return -1;
  }

  // Names a bad command line found after Parse (a missing option, a bad
  // argument): the message and the hint on standard error; returns 2.
  int Fail(const std::string& problem) const {
    std::fprintf(stderr, "%s: %s\n%s", m_program.c_str(), problem.c_str(), UsageText().c_str());
    std::fprintf(stderr, "Try '%s --help' for more.\n", m_program.c_str());
    return 2;
  }

 private:
  struct Option {
    const char* name;
    const char* value;  // null for a flag
    const char* help;
    std::function<std::string(const char*)> apply;  // "" or what is wrong with the value
  };

  static std::string Format(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
  }

  const Option* Find(const std::string& name) const {
    for (const Option& o : m_options)
      if (name == o.name) return &o;
    return nullptr;
  }

  std::string UsageText() const {
    std::string text;
    std::size_t start = 0;
    const char* lead = "usage: ";
    while (start < m_synopsis.size()) {
      const std::size_t end = m_synopsis.find('\n', start);
      text += lead + m_synopsis.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
      lead = "       ";
      start = end == std::string::npos ? m_synopsis.size() : end + 1;
    }
    return text;
  }

  void PrintHelp() const {
    std::printf("%s\n%s\n", UsageText().c_str(), m_description.c_str());
    if (m_arguments != nullptr) std::printf("\nArguments:\n%s\n", m_argumentsHelp.c_str());
    std::printf("\nOptions:\n");
    for (const Option& o : m_options) {
      const std::string left = std::string(o.name) + (o.value ? std::string(" ") + o.value : "");
      std::printf("  %-22s %s\n", left.c_str(), o.help);
    }
    std::printf("  %-22s %s\n", "-h, --help", "print this help and exit");
    if (!m_epilogue.empty()) std::printf("\n%s\n", m_epilogue.c_str());
  }

  std::string m_program;
  std::string m_synopsis;
  std::string m_description;
  std::string m_epilogue;
  std::string m_argumentsHelp;
  std::vector<std::string>* m_arguments = nullptr;
  std::vector<Option> m_options;
};

}  // namespace cli
