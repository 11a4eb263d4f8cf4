// The readable text files of one record a line with "|" between the
// fields that the package keeps beside the data files (the statement rules
// DATA/RULES<CODE>, the schedule of standing orders DATA/SCHEDULE<CODE>):
// UTF-8, a line end of LF or CR LF, blank lines and lines starting with
// "#" passed over, every field cut of the blanks and tabs at its ends.
// Each file's own parser gives the fields their meaning.
#pragma once

#include <string>
#include <vector>

#include "platform/status.h"

namespace cashbook {

struct BarFieldsLine {
  int number = 0;  // line number in the file, from 1
  std::vector<std::string> fields;
};

// The records of `text` (the file `name`, for messages), in order; a text
// that is not UTF-8 is refused with "NAME:LINE: the file is not UTF-8 text".
Status SplitBarFieldLines(const std::string& text, const std::string& name, std::vector<BarFieldsLine>& lines);

// "NAME:LINE: why", the refusal of a record.
Status BarFieldError(const std::string& name, int line, const std::string& why);


}  // namespace cashbook
