#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "lm/tests/lm_fixture.h"
#include "shared/StatusPipe.h"

namespace {

using lmtest::Dev;
using lmtest::FakePort;
using lmtest::Port;
using lmtest::Record;

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

std::string Utf16(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out + std::string("\0\0", 2);
}

class StatusPipe : public plat::MachineTest {};

TEST_F(StatusPipe, HeaderIsTheTagThenThreeLittleEndianWords) {
  StatusPipeHeader h = zlmsMakeStatusHeader(STATUS_CAT_DEVICE, DEV_TONER, 0x01020304);
  std::string bytes(reinterpret_cast<const char*>(&h), sizeof h);
  EXPECT_EQ(bytes, "ZLMS" + Bytes({2, 0, 0, 0, 4, 0, 0, 0, 4, 3, 2, 1}));
}

TEST_F(StatusPipe, JobRecordsInTheOrderOfAJob) {
  FakePort below;
  Port port(&below, ZLMS_PORT_STATUS, u"USB001", u"P1");
  ZlmPortContext* c = port.get();
  c->zlms.jobId = 57;
  ASSERT_TRUE(zlmsSendJobNames(c));
  ASSERT_TRUE(zlmsSendJobDoc(c, 57, u"Memo"));
  ASSERT_TRUE(zlmsSendJobDoc(c, 58, nullptr));
  StatusPipeValue page{2};
  ASSERT_TRUE(zlmsSendStatusRecord(c, STATUS_CAT_DEVICE, DEV_PAGE, &page, sizeof page));
  ASSERT_TRUE(zlmsSendStatusRecord(c, STATUS_CAT_DEVICE, DEV_JOB_START, nullptr, 0));
  // The end of the job flushes and closes the monitor's end: the reader's next read fails.
  zlmsSendEndOfJob(c);
  EXPECT_EQ(c->zlms.statusPipe, nullptr);

  std::vector<Record> got = lmtest::ReadRecords(port.readEnd);
  std::vector<Record> want = {
      {STATUS_CAT_JOB, JOB_PORT_NAME_W, Utf16(u"USB001")},
      {STATUS_CAT_JOB, JOB_PRINTER_NAME_W, Utf16(u"P1")},
      {STATUS_CAT_JOB, JOB_DOC_W, Bytes({57, 0, 0, 0}) + Utf16(u"Memo")},
      {STATUS_CAT_JOB, JOB_DOC_W, Bytes({58, 0, 0, 0, 0, 0})},
      Dev(DEV_PAGE, 2),
      Dev(DEV_JOB_START, std::nullopt),
      {STATUS_CAT_JOB, JOB_END, Bytes({57, 0, 0, 0})},
  };
  EXPECT_EQ(got, want);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[1].payload.size(), 6u);  // "P1": two characters and the terminator
}

TEST_F(StatusPipe, ALongNameIsCutToWhatAReaderKeeps) {
  FakePort below;
  std::u16string longName(5000, u'x');
  Port port(&below, ZLMS_PORT_STATUS, u"USB001", u"P1");
  // Read on another thread: the record is larger than the pipe holds.
  std::vector<Record> got;
  std::thread reader([&] { got = lmtest::ReadRecords(port.readEnd); });
  ASSERT_TRUE(zlmsSendJobDoc(port.get(), 9, longName.c_str()));
  zlmsClosePipes(port.get());
  reader.join();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].payload.size(), STATUS_PIPE_MAX_PAYLOAD);
  EXPECT_EQ(got[0].payload.substr(got[0].payload.size() - 2), std::string("\0\0", 2));
}

TEST_F(StatusPipe, AReaderKeepsStepWithAPayloadLongerThanItsBuffer) {
  HANDLE r = nullptr, w = nullptr;
  ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
  std::thread writer([&] {
    StatusPipeHeader big = zlmsMakeStatusHeader(STATUS_CAT_JOB, JOB_DOC_A, 5000);
    std::string payload(5000, 'a');
    StatusPipeHeader next = zlmsMakeStatusHeader(STATUS_CAT_DEVICE, DEV_CODE, 4);
    DWORD code = 40021;
    EXPECT_TRUE(zlmsWriteAll(w, &big, sizeof big));
    EXPECT_TRUE(zlmsWriteAll(w, payload.data(), 5000));
    EXPECT_TRUE(zlmsWriteAll(w, &next, sizeof next));
    EXPECT_TRUE(zlmsWriteAll(w, &code, 4));
    CloseHandle(w);
  });
  StatusPipeHeader h;
  BYTE buffer[64];
  DWORD got = 0;
  ASSERT_TRUE(zlmsReadStatusRecord(r, &h, buffer, sizeof buffer, &got));
  EXPECT_EQ(h.Length, 5000u);
  EXPECT_EQ(got, sizeof buffer);
  ASSERT_TRUE(zlmsReadStatusRecord(r, &h, buffer, sizeof buffer, &got));
  DWORD value = 0;
  EXPECT_EQ(h.Subtype, DEV_CODE);
  ASSERT_TRUE(zlmsRecordValue(buffer, got, &value));
  EXPECT_EQ(value, 40021u);
  // The writer has closed: the next read fails instead of waiting.
  EXPECT_FALSE(zlmsReadStatusRecord(r, &h, buffer, sizeof buffer, &got));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  writer.join();
  CloseHandle(r);
}

TEST_F(StatusPipe, AGoneStatusMonitorClosesBothEndsAndDropsTheRest) {
  FakePort below;
  Port port(&below);
  ZlmPortContext* c = port.get();
  HANDLE requestRead = nullptr, requestWrite = nullptr;
  ASSERT_TRUE(CreatePipe(&requestRead, &requestWrite, nullptr, 0));
  c->zlms.requestPipe = requestRead;
  CloseHandle(port.readEnd);
  port.readEnd = nullptr;
  StatusPipeValue v{1};
  EXPECT_FALSE(zlmsSendStatusRecord(c, STATUS_CAT_DEVICE, DEV_PAGE, &v, sizeof v));
  EXPECT_EQ(c->zlms.statusPipe, nullptr);
  EXPECT_EQ(c->zlms.requestPipe, nullptr);
  EXPECT_FALSE(zlmsSendStatusRecord(c, STATUS_CAT_DEVICE, DEV_PAGE, &v, sizeof v));
  zlmsSendEndOfJob(c);  // nothing left to write to; must not fail hard
  CloseHandle(requestWrite);
}

TEST_F(StatusPipe, RecordsOfTwoThreadsNeverInterleave) {
  FakePort below;
  Port port(&below);
  ZlmPortContext* c = port.get();
  constexpr int kEach = 300;
  std::vector<Record> got;
  std::thread reader([&] { got = lmtest::ReadRecords(port.readEnd); });
  auto send = [&](DWORD subtype, char fill, DWORD length) {
    std::string payload(length, fill);
    for (int i = 0; i < kEach; ++i)
      ASSERT_TRUE(zlmsSendStatusRecord(c, STATUS_CAT_DEVICE, subtype, payload.data(), length));
  };
  std::thread a(send, DEV_PAGE, 'a', 700);
  std::thread b(send, DEV_CODE, 'b', 3000);
  a.join();
  b.join();
  zlmsClosePipes(c);
  reader.join();
  ASSERT_EQ(got.size(), 2u * kEach);
  for (const Record& r : got) {
    if (r.subtype == DEV_PAGE)
      EXPECT_EQ(r.payload, std::string(700, 'a'));
    else
      EXPECT_EQ(r.payload, std::string(3000, 'b'));
  }
}

TEST(StatusPipeText, StringsAreCutAtThePayloadTheTerminatorOrTheBuffer) {
  struct Case {
    std::string payload;
    DWORD at, room;
    std::u16string want;
  } cases[] = {
      {Bytes({5, 0, 0, 0, 'A', 0, 'B', 0, 0, 0}), 4, 16, u"AB"},
      {Bytes({5, 0, 0, 0, 'A', 0, 'B'}), 4, 16, u"A"},  // no terminator, odd byte left over
      {Bytes({'A', 0, 'B', 0, 'C', 0, 0, 0}), 0, 3, u"AB"},
      {Bytes({1, 2}), 4, 16, u""},
  };
  for (const Case& t : cases) {
    WCHAR text[16];
    DWORD n = zlmsRecordTextW(reinterpret_cast<const BYTE*>(t.payload.data()), static_cast<DWORD>(t.payload.size()),
                              t.at, text, t.room);
    EXPECT_EQ(std::u16string(text, n), t.want);
    EXPECT_EQ(text[n], 0);
  }
  DWORD value = 0;
  EXPECT_FALSE(zlmsRecordValue(reinterpret_cast<const BYTE*>("abc"), 3, &value));
}

}  // namespace
