// The engine's exception family: one message text each; the class names the kind of failure.
#pragma once

#include <exception>
#include <string>

#include "api/uwstring.h"

namespace qvt {

class stdexception : public std::exception {
public:
  explicit stdexception(const icu::UnicodeString& message) : message_(message), utf8_(message_.ToUTF8()) {}
  stdexception(const stdexception&) = default;
  stdexception& operator=(const stdexception&) = default;
  ~stdexception() override = default;

  // UTF-8 copy of the message, valid while the exception lives.
  const char* what() const noexcept override { return utf8_.c_str(); }
  uwstring GetMessage() const { return message_; }

private:
  uwstring message_;
  std::string utf8_;
};

// Malformed text: tokens past the end, bad path data, transform lists, nesting.
class parse_error : public stdexception {
public:
  using stdexception::stdexception;
};

// A duplicate key or order index refused by a list.
class list_error : public stdexception {
public:
  using stdexception::stdexception;
};

// A damaged or unsupported font file.
class format_error : public stdexception {
public:
  using stdexception::stdexception;
};

// A text that a PDF text encoding cannot take.
class encoding_error : public stdexception {
public:
  using stdexception::stdexception;
};

// A printer description file that cannot be read.
class load_error : public stdexception {
public:
  using stdexception::stdexception;
};

}  // namespace qvt
