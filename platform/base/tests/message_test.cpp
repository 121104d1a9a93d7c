#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "plat/text.h"
#include "win/base.h"

namespace {

std::string System(DWORD id, DWORD flags = 0) {
  WCHAR buf[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | flags, nullptr, id, 0, buf,
                           512, nullptr);
  return n ? plat::ToUtf8(std::u16string(buf, n)) : "<failed " + std::to_string(GetLastError()) + ">";
}

std::string FromString(const char16_t* text, ...) {
  va_list args;
  va_start(args, text);
  WCHAR buf[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING, text, 0, 0, buf, 512, &args);
  va_end(args);
  return n ? plat::ToUtf8(std::u16string(buf, n)) : "<failed " + std::to_string(GetLastError()) + ">";
}

TEST(FormatMessage, SystemMessagesOfErrorCodes) {
  struct Case {
    DWORD id;
    const char* text;
  } cases[] = {
      {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
      {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
      {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
      {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
      {ERROR_UNKNOWN_PRINTER_DRIVER, "The printer driver is unknown.\r\n"},
      {ERROR_PRINTER_DRIVER_IN_USE, "The specified printer driver is currently in use.\r\n"},
      {ERROR_BAD_EXE_FORMAT, "%1 is not a valid Win32 application.\r\n"},
      {static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)), "Access is denied.\r\n"},
      {static_cast<DWORD>(E_NOINTERFACE), "No such interface supported\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(System(c.id), c.text) << c.id;
  // The width mask turns the text's line break into a blank.
  EXPECT_EQ(System(ERROR_ACCESS_DENIED, FORMAT_MESSAGE_MAX_WIDTH_MASK), "Access is denied. ");
  EXPECT_EQ(System(0x12345678), "<failed 317>");
  WCHAR buf[8];
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, 0x0407, buf, 8, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, 0, buf, 8, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char narrow[64];
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, narrow, 64, nullptr), 19u);
  EXPECT_STREQ(narrow, "Access is denied.\r\n");
}

TEST(FormatMessage, InsertsEscapesAndFormats) {
  EXPECT_EQ(FromString(u"%1 has %2!d! jobs", u"V7200", 3), "V7200 has 3 jobs");
  EXPECT_EQ(FromString(u"%2 before %1", u"one", u"two"), "two before one");
  EXPECT_EQ(FromString(u"[%1!08X!|%2!-4s!|%3!c!]", 0xBEEF, u"ab", u'z'), "[0000BEEF|ab  |z]");
  EXPECT_EQ(FromString(u"%1!*d!", 5, 42), "   42");  // the width is the next slot
  EXPECT_EQ(FromString(u"a%nb%%c%.%!% d"), "a\r\nb%c.! d");
  EXPECT_EQ(FromString(u"stop%0here"), "stop");
  EXPECT_EQ(FromString(u"%10 and %1", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"ten"), "ten and 1");
  EXPECT_EQ(FromString(u"%1!S!", "narrow"), "narrow");
}

TEST(FormatMessage, NarrowInsertsAreNarrow) {
  DWORD_PTR values[] = {reinterpret_cast<DWORD_PTR>("V7200"), 3, reinterpret_cast<DWORD_PTR>(u"wide")};
  char buf[64];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, "%1 has %2!u! jobs (%3!S!)%n", 0,
                           0, buf, 64, reinterpret_cast<va_list*>(values));
  EXPECT_EQ(std::string(buf, n), "V7200 has 3 jobs (wide)\r\n");
}

TEST(FormatMessage, ArgumentArrayIgnoreInsertsAndAllocation) {
  DWORD_PTR values[] = {reinterpret_cast<DWORD_PTR>(u"USB001"), 42};
  WCHAR buf[64];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, u"port %1, code %2!u!", 0, 0,
                           buf, 64, reinterpret_cast<va_list*>(values));
  EXPECT_EQ(std::u16string(buf, n), u"port USB001, code 42");
  n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS, u"%1!d! of %2%n", 0, 0, buf, 64,
                     nullptr);
  EXPECT_EQ(std::u16string(buf, n), u"%1!d! of %2%n");
  // Inserts without arguments are refused instead of reading garbage.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, u"%1", 0, 0, buf, 64, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  LPWSTR allocated = nullptr;
  n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, ERROR_PRINTER_NOT_FOUND, 0, reinterpret_cast<LPWSTR>(&allocated), 0, nullptr);
  ASSERT_NE(allocated, nullptr);
  EXPECT_EQ(std::u16string(allocated, n), u"No printers were found.\r\n");
  EXPECT_GE(LocalSize(allocated), (n + 1) * sizeof(WCHAR));
  EXPECT_EQ(LocalFree(allocated), nullptr);
}

TEST(FormatMessage, WidthWrapsLines) {
  WCHAR buf[128];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | 10, u"aaaa bbbb cccc\r\ndddd eeeeeeeeeeee", 0, 0, buf, 128,
                           nullptr);
  EXPECT_EQ(std::u16string(buf, n), u"aaaa bbbb\r\ncccc dddd\r\neeeeeeeeee\r\nee");
}

TEST(FormatMessage, BadArguments) {
  WCHAR buf[8];
  struct Case {
    DWORD flags;
    LPCVOID source;
    LPWSTR buffer;
    DWORD error;
  } cases[] = {
      {0, nullptr, buf, ERROR_INVALID_PARAMETER},
      {FORMAT_MESSAGE_FROM_STRING, nullptr, buf, ERROR_INVALID_PARAMETER},
      {FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_SYSTEM, u"x", buf, ERROR_INVALID_PARAMETER},
      {FORMAT_MESSAGE_FROM_SYSTEM, nullptr, nullptr, ERROR_INVALID_PARAMETER},
      {FORMAT_MESSAGE_FROM_HMODULE, nullptr, buf, ERROR_RESOURCE_TYPE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(FormatMessageW(c.flags, c.source, ERROR_ACCESS_DENIED, 0, c.buffer, 8, nullptr), 0u);
    EXPECT_EQ(GetLastError(), c.error) << c.flags;
  }
}

}  // namespace
