#include "tools/printersim/output.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <fstream>

namespace printersim {

bool WritePagePng(const Page& page, const std::filesystem::path& path, std::string& error) {
  const uint32_t xd = page.bih.xd, yd = page.bih.yd;
  const size_t rowBytes = (size_t(xd) + 7) / 8;
  if (xd == 0 || yd == 0 || page.bitmap.size() < rowBytes * yd) {
    error = "page " + std::to_string(page.number) + " has no image";
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = "cannot create " + path.string();
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(f);
    error = "out of memory for the PNG writer";
    return false;
  }
  std::vector<uint8_t> row(rowBytes);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    error = "cannot write " + path.string();
    return false;
  }
  png_init_io(png, f);
  // A 2-bit pixel is two bi-level pixels, its level's high bit first; inverting the bits turns
  // 1-for-black into PNG gray in both depths.
  const bool twoBit = page.bitsPerPixel == 2;
  png_set_IHDR(png, info, twoBit ? xd / 2 : xd, yd, twoBit ? 2 : 1, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(png, info, 23622, 23622, PNG_RESOLUTION_METER);  // 600 dpi
  png_write_info(png, info);
  for (uint32_t y = 0; y < yd; ++y) {
    const uint8_t* src = page.bitmap.data() + size_t(y) * rowBytes;
    for (size_t i = 0; i < rowBytes; ++i) row[i] = uint8_t(~src[i]);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(f) != 0) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

bool ReadPng(const std::filesystem::path& path, uint32_t& width, uint32_t& height,
             std::vector<uint8_t>& gray, std::string& error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open " + path.string();
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::fclose(f);
    error = "out of memory for the PNG reader";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    error = "cannot read " + path.string();
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  png_set_expand_gray_1_2_4_to_8(png);
  png_set_strip_16(png);
  png_read_update_info(png, info);
  if (png_get_channels(png, info) != 1) png_error(png, "not a gray image");
  gray.assign(size_t(width) * height, 0);
  for (uint32_t y = 0; y < height; ++y) png_read_row(png, gray.data() + size_t(y) * width, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return true;
}

JobOutput::JobOutput(std::filesystem::path root, JobRecord& record) : record_(record) {
  if (root.empty()) return;
  char name[32];
  snprintf(name, sizeof name, "job-%04u", record.number);
  folder_ = root / name;
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
  std::filesystem::create_directories(folder_, ec);
  if (ec) error_ = "cannot create " + folder_.string() + ": " + ec.message();
}

StreamDecoder::PageSink JobOutput::sink() {
  return [this](Page& page) {
    ++pages_;
    std::string file;
    if (!folder_.empty() && error_.empty() && page.bih.xd > 0 && page.bih.yd > 0) {
      char name[32];
      snprintf(name, sizeof name, "page-%04u.png", pages_);
      std::string why;
      if (WritePagePng(page, folder_ / name, why)) file = name;
      else error_ = why;
    }
    record_.pageFiles.push_back(file);
  };
}

void JobOutput::finish(const JobReader& reader) {
  record_.bytes = reader.received();
  for (const auto& s : reader.streams()) {
    JobRecord::Stream st;
    st.offset = s.offset;
    st.length = s.length;
    st.complete = s.decoder->state() == StreamDecoder::State::Done;
    st.emptyDocument = s.decoder->emptyDocument();
    st.pages = s.decoder->pages();
    st.sideBreaks = s.decoder->sideBreaks();
    record_.streams.push_back(std::move(st));
  }
  record_.faults.insert(record_.faults.end(), reader.faults().begin(), reader.faults().end());
  std::stable_sort(record_.faults.begin(), record_.faults.end(),
                   [](const JobFault& a, const JobFault& b) { return a.jobOffset < b.jobOffset; });
  if (folder_.empty() || !error_.empty()) return;
  std::ofstream out(folder_ / "job.json", std::ios::binary);
  out << record_.json();
  if (!out) error_ = "cannot write " + (folder_ / "job.json").string();
}

}  // namespace printersim
