// The shared secret that lets a client talk to a server listening beyond
// this machine. It lives in a file of its own, readable only by its owner
// (as SSH keys and PostgreSQL's password file are), so it is never written
// into an INI, a command line or a log.
#pragma once

#include <stdexcept>
#include <string>

namespace conciliacao {

class ESecretFile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The secret in `path`: its first line without surrounding blanks. Raises
// ESecretFile when the file is missing, is not a regular file, can be read
// or written by its group or others, or holds a secret that is empty,
// shorter than 32 characters or not all visible ASCII (it travels in a
// header).
std::string ReadSecretFile(const std::string& path);

// The checks ReadSecretFile makes: of the file (present, regular, its
// owner's alone), and of a secret read from `path`.
void CheckSecretFile(const std::string& path);
void CheckSecretText(const std::string& secret, const std::string& path);

// Where a secret file named `name` is: `name` itself when absolute;
// otherwise beside `beside_file` (the INI) when there, else in the user's
// home folder; the path beside `beside_file` when it is in neither place,
// so the error names where it was looked for first.
std::string FindSecretFile(const std::string& name, const std::string& beside_file);

}  // namespace conciliacao
