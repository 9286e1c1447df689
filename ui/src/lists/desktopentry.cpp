/*
 * Reads desktop-entry text. Lines are trimmed, comments and foreign groups are skipped, and Type,
 * Exec, TryExec, Icon and Hidden are taken from the [Desktop Entry] group. The Exec program and
 * the TryExec base name become the entry's programs. ExecWords splits Exec using double quotes,
 * and ExecProgram skips a leading env.
 */
#include "desktopentry.h"

#include <sstream>

namespace {

std::string Trim(const std::string& s) {
  // Carriage returns are trimmed, so CRLF files read like LF files. A line of blanks only becomes
  // empty.
  const char* space = " \t\r";
  const std::size_t first = s.find_first_not_of(space);
  if (first == std::string::npos) return std::string();
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// The words of an Exec value: separated by spaces, a double-quoted word may
// hold spaces and backslash escapes.
std::vector<std::string> ExecWords(const std::string& exec) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  // Example: x"a b" \"c gives the words xa b and \"c, because a backslash outside quotes is kept.
  // An unclosed quote still ends in a word, and "" gives an empty word.
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      if (c == '\\' && i + 1 < exec.size()) {
        word += exec[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      inWord = true;
      if (c == '"') {
        quoted = true;
      } else {
        word += c;
      }
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

}  // namespace

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // A trailing slash gives an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExecProgram(const std::string& exec) {
  const std::vector<std::string> words = ExecWords(exec);
  // Example: env LANG=C -u HOME /usr/bin/app %U gives app, because LANG=C, -u and its word HOME
  // are skipped.
  std::size_t i = 0;
  if (i < words.size() && BaseName(words[i]) == "env") {
    ++i;
    // Its assignments and options; -u and -C take the next word.
    while (i < words.size() && (words[i].find('=') != std::string::npos || words[i].rfind("-", 0) == 0)) {
      if (words[i] == "-u" || words[i] == "-C") ++i;
      ++i;
    }
  }
  if (i >= words.size()) return std::string();
  const std::string program = BaseName(words[i]);
  // A field code (%U and the like) is no program.
  if (program.empty() || program[0] == '%') return std::string();
  return program;
}

bool ParseDesktopEntry(const std::string& text, DesktopEntry& entry) {
  // On a false return, icon may still hold the value that was read.
  entry = DesktopEntry();
  if (text.size() > kMaxDesktopEntryBytes) return false;
  std::istringstream in(text);
  std::string line, type, exec, tryExec;
  bool inGroup = false, hidden = false;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // A later [Desktop Entry] header resumes reading, and a repeated key keeps its last value.
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inGroup) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // Keys are compared exactly, so localised keys such as Icon[de] are skipped.
    const std::string key = Trim(line.substr(0, equals));
    const std::string value = Trim(line.substr(equals + 1));
    if (key == "Type") type = value;
    else if (key == "Exec") exec = value;
    else if (key == "TryExec") tryExec = value;
    else if (key == "Icon") entry.icon = value;
    else if (key == "Hidden") hidden = value == "true";
  }
  if (type != "Application" || hidden || entry.icon.empty()) return false;
  // Exec foo with TryExec /usr/bin/foo gives the single program foo. Only the first entry is
  // checked for duplicates.
  for (const std::string& program : {ExecProgram(exec), BaseName(tryExec)}) {
    if (!program.empty() && (entry.programs.empty() || entry.programs.front() != program))
      entry.programs.push_back(program);
  }
  return !entry.programs.empty();
}
