// A program of the machine for the tool's tests: ends with the exit code given as its argument.
#include "win/base.h"

int wmain(int argc, WCHAR** argv) {
  int code = 0;
  for (const WCHAR* p = argc > 1 ? argv[1] : u""; *p >= u'0' && *p <= u'9'; ++p) code = code * 10 + (*p - u'0');
  return code;
}
