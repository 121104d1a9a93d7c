// Internal to the kernel area: the text of a profile (INI) file, kept line by line so that a write
// changes only what it must.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class ProfileEncoding { Ansi, Utf16, Utf8 };

struct ProfileSection {
  std::u16string name;              // between the brackets, trimmed
  std::vector<std::u16string> lines;  // the lines after the header, as read
};

struct Profile {
  ProfileEncoding encoding = ProfileEncoding::Ansi;
  std::vector<std::u16string> preamble;  // lines before the first section
  std::vector<ProfileSection> sections;

  ProfileSection* Find(std::u16string_view section);
  // The value of a key (trimmed, surrounding quotes dropped), if the section has the key.
  std::optional<std::u16string> Value(std::u16string_view section, std::u16string_view key);
  std::vector<std::u16string> SectionNames() const;
  std::vector<std::u16string> KeyNames(std::u16string_view section);
  // The section's lines that say something (not blank, not comments), trimmed.
  std::vector<std::u16string> SectionLines(std::u16string_view section);

  void Set(std::u16string_view section, std::u16string_view key, std::u16string_view value);
  void DeleteKey(std::u16string_view section, std::u16string_view key);
  void DeleteSection(std::u16string_view section);
  // Replaces the section's lines (creating the section when missing).
  void ReplaceSection(std::u16string_view section, const std::vector<std::u16string>& lines);

 private:
  // A new section follows a blank line.
  void SeparateNewSection();
};

// Never fails: any bytes make some profile (undecodable text becomes U+FFFD or code page 1252).
Profile ParseProfile(std::string_view bytes);
// The file's bytes in the profile's own encoding, lines ended with CR LF.
std::string SerializeProfile(const Profile& profile);

}  // namespace plat
