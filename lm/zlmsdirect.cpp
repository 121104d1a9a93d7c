// The direct-I/O side channel: an application outside the package talks to the printer through
// the port while a job of its own holds it.
#include <cassert>
#include <cstring>
#include <string>

#include "lm/zlms.h"

namespace {

// A name field of the section: its text when it ends within the field.
bool FieldText(const CHAR* field, std::size_t size, std::string* text) {
  const void* end = std::memchr(field, 0, size);
  if (end == nullptr) return false;
  text->assign(field, static_cast<const CHAR*>(end));
  return true;
}

HANDLE OpenNamedEvent(const CHAR* field) {
  std::string name;
  if (!FieldText(field, 260, &name)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  return OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name.c_str());
}

BOOL ReadFunction(ZlmPortContext* context, BYTE* data, DWORD length, DWORD* transferred) {
  return zlmsReadPort(context, data, length, transferred);
}

BOOL WriteFunction(ZlmPortContext* context, BYTE* data, DWORD length, DWORD* transferred) {
  return zlmsWriteToPort(context, data, length, transferred);
}

// One direction of the exchange: each request the application signals is performed and answered
// until the abort event.
void Serve(DirectIoInfo* info, ZlmPortContext* context, DirectIoRequest* request, HANDLE requestEvent,
           HANDLE doneEvent, DirectIoFunction function) {
  assert(DIRECT_IO_INFO_SIG == info->sig);
  HANDLE waits[2] = {requestEvent, info->abortEvent};
  for (;;) {
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
      SetEvent(doneEvent);
      return;
    }
    ResetEvent(requestEvent);
    // The application owns the block until the done event: read it once.
    DWORD offset = request->offset, length = request->length, transferred = 0, error = ERROR_SUCCESS;
    BOOL result = FALSE;
    if (offset > info->viewSize || length > info->viewSize - offset) {
      // A data area outside the section would make the port read or write another's memory.
      error = ERROR_INVALID_PARAMETER;
    } else {
      SetLastError(ERROR_SUCCESS);
      result = function(context, info->view + offset, length, &transferred);
      error = GetLastError();
    }
    request->transferred = transferred;
    request->result = result;
    request->lastError = error;
    SetEvent(doneEvent);
  }
}

DWORD WINAPI backdoorREAD(LPVOID parameter) {
  auto* context = static_cast<ZlmPortContext*>(parameter);
  auto* info = static_cast<DirectIoInfo*>(context->zlms.sideChannel);
  Serve(info, context, info->readRequest, info->readRequestEvent, info->readDoneEvent, info->read);
  return 0;
}

void WRITEbackdoor(DirectIoInfo* info, ZlmPortContext* context) {
  Serve(info, context, info->writeRequest, info->writeRequestEvent, info->writeDoneEvent, info->write);
}

void CloseIfOpen(HANDLE h) {
  if (h != nullptr) CloseHandle(h);
}

}  // namespace

DirectIoInfo* openBackdoor(ZlmPortContext* context, LPCSTR mappingName, LPCWSTR documentName) {
  auto* info = static_cast<DirectIoInfo*>(LocalAlloc(LPTR, sizeof(DirectIoInfo)));
  if (info == nullptr) return nullptr;
  info->sig = DIRECT_IO_INFO_SIG;
  auto fail = [info](DWORD error) -> DirectIoInfo* {
    if (error == ERROR_SUCCESS) error = ERROR_INVALID_DATA;
    closeBackdoor(info);
    SetLastError(error);
    return nullptr;
  };
  info->mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, mappingName);
  if (info->mapping == nullptr) return fail(GetLastError());
  info->view = static_cast<BYTE*>(MapViewOfFile(info->mapping, FILE_MAP_WRITE, 0, 0, 0));
  if (info->view == nullptr) return fail(GetLastError());
  MEMORY_BASIC_INFORMATION region{};
  if (VirtualQuery(info->view, &region, sizeof region) != sizeof region) return fail(GetLastError());
  info->viewSize = region.RegionSize;
  const auto* buffer = reinterpret_cast<const DirectIoSharedBuffer*>(info->view);
  if (info->viewSize < offsetof(DirectIoSharedBuffer, jobName) || buffer->signature != DIRECT_IO_BUFFER_SIG)
    return fail(ERROR_INVALID_DATA);
  info->process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, buffer->processId);
  if (info->process == nullptr) return fail(GetLastError());
  DWORD code = 0;
  if (!GetExitCodeProcess(info->process, &code) || code != STILL_ACTIVE) return fail(ERROR_INVALID_DATA);
  for (auto [field, event] : {std::pair{buffer->abortEvent, &info->abortEvent},
                              std::pair{buffer->readRequestEvent, &info->readRequestEvent},
                              std::pair{buffer->readDoneEvent, &info->readDoneEvent},
                              std::pair{buffer->writeRequestEvent, &info->writeRequestEvent},
                              std::pair{buffer->writeDoneEvent, &info->writeDoneEvent}}) {
    *event = OpenNamedEvent(field);
    if (*event == nullptr) return fail(GetLastError());
  }
  info->read = ReadFunction;
  info->write = WriteFunction;
  if (documentName == nullptr) return fail(ERROR_INVALID_DATA);
  int bytes = WideCharToMultiByte(CP_ACP, 0, documentName, -1, nullptr, 0, nullptr, nullptr);
  std::string document(bytes > 0 ? static_cast<std::size_t>(bytes) : 1, '\0');
  if (bytes > 0) WideCharToMultiByte(CP_ACP, 0, documentName, -1, document.data(), bytes, nullptr, nullptr);
  document.resize(std::strlen(document.c_str()));
  std::string jobName;
  std::size_t nameOffset = offsetof(DirectIoSharedBuffer, jobName);
  if (!FieldText(buffer->jobName, info->viewSize - nameOffset, &jobName) || jobName != document)
    return fail(ERROR_INVALID_DATA);
  info->readRequest = reinterpret_cast<DirectIoRequest*>(info->view + offsetof(DirectIoSharedBuffer, readRequest));
  info->writeRequest = reinterpret_cast<DirectIoRequest*>(info->view + offsetof(DirectIoSharedBuffer, writeRequest));
  (void)context;
  return info;
}

BOOL closeBackdoor(DirectIoInfo* info) {
  assert(DIRECT_IO_INFO_SIG == info->sig);
  for (HANDLE h : {info->readRequestEvent, info->readDoneEvent, info->writeRequestEvent, info->writeDoneEvent,
                   info->abortEvent, info->process})
    CloseIfOpen(h);
  if (info->view != nullptr) UnmapViewOfFile(info->view);
  CloseIfOpen(info->mapping);
  info->sig = 0;
  LocalFree(info);
  return 1;
}

BOOL zlmsRunBackdoor(DirectIoInfo* info, ZlmPortContext* context) {
  assert(DIRECT_IO_INFO_SIG == info->sig);
  if (info->ran) return 1;
  info->ran = TRUE;
  HANDLE reader = CreateThread(nullptr, 0, backdoorREAD, context, 0, nullptr);
  if (reader != nullptr) {
    WRITEbackdoor(info, context);
    WaitForSingleObject(reader, INFINITE);
    CloseHandle(reader);
  }
  return 1;
}
