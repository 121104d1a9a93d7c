// What the printer leaves behind: each page as a PNG and the record of each job.
#pragma once

#include <filesystem>
#include <string>

#include "tools/printersim/job.h"
#include "tools/printersim/printer.h"

namespace printersim {

// 1-bit pages in black and white, 2-bit pages in four gray levels (3 is white).
bool WritePagePng(const Page& page, const std::filesystem::path& path, std::string& error);

// Reads PNGs written above back into gray values (0 black .. 255 white), for tests and tools.
bool ReadPng(const std::filesystem::path& path, uint32_t& width, uint32_t& height,
             std::vector<uint8_t>& gray, std::string& error);

// Writes a job's pages as they are decoded and its record at the end. An empty folder writes
// nothing to disk.
class JobOutput {
 public:
  JobOutput(std::filesystem::path root, JobRecord& record);
  StreamDecoder::PageSink sink();
  // Copies what the reader found into the record and writes job.json.
  void finish(const JobReader& reader);
  const std::filesystem::path& folder() const { return folder_; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path folder_;
  JobRecord& record_;
  std::string error_;
  uint32_t pages_ = 0;
};

}  // namespace printersim
