// The text of every result code, generated from the one list in kr_dircli.h.
#include "dircli/include/kr_dircli.h"

extern "C" const char* KrResultText(KrResult code) {
  switch (code) {
#define KR_RESULT_TEXT(name, value, text) \
  case value: return text;
    KR_RESULT_CODES(KR_RESULT_TEXT)
#undef KR_RESULT_TEXT
    default: return KR_UNKNOWN_RESULT_TEXT;
  }
}
