// The build's asset embedder: turns every regular file under a folder into one Brotli stream
// (quality 11) in a generated C++ source, keyed "/" + its path below the folder, with the
// SHA-256 hash source of each script file. A symbolic link, a name that is not UTF-8 or two
// files giving one key stop the build, since each would make the table differ from the folder.
//
// wendra_embed_assets <folder> <output.cpp> <output.h> <depfile> <function> [<exclude glob>...]
#include "lib/text.h"

#include <brotli/encode.h>
#include <fnmatch.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Asset {
  std::string key;
  fs::path file;
  std::string bytes;
};

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    throw Failure("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush())
    throw Failure("cannot write " + file.string());
}

bool excluded(const std::string& relative, const std::vector<std::string>& globs) {
  // Without FNM_PATHNAME a "*" also crosses "/", so "tests/*" takes a whole subtree.
  return std::any_of(globs.begin(), globs.end(), [&](const std::string& glob) {
    return fnmatch(glob.c_str(), relative.c_str(), 0) == 0;
  });
}

std::vector<Asset> collect(const fs::path& folder, const std::vector<std::string>& globs) {
  if (!fs::is_directory(folder))
    throw Failure("not a folder: " + folder.string());
  std::vector<Asset> assets;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& path = it->path();
    std::string relative = path.lexically_relative(folder).generic_string();
    if (excluded(relative, globs)) {
      it.disable_recursion_pending();
      continue;
    }
    if (!sigmo::is_valid_utf8(relative))
      throw Failure("file name is not UTF-8: " + path.string());
    auto status = it->symlink_status();
    if (fs::is_symlink(status))
      throw Failure("symbolic link in the asset folder: " + path.string());
    if (fs::is_directory(status))
      continue;
    if (!fs::is_regular_file(status))
      throw Failure("not a regular file: " + path.string());
    assets.push_back({"/" + relative, path, read_file(path)});
  }
  std::sort(assets.begin(), assets.end(),
            [](const Asset& a, const Asset& b) { return a.key < b.key; });
  auto duplicate = std::adjacent_find(assets.begin(), assets.end(),
                                      [](auto& a, auto& b) { return a.key == b.key; });
  if (duplicate != assets.end())
    throw Failure("two files give the key " + duplicate->key + ": " + duplicate->file.string() +
                  " and " + std::next(duplicate)->file.string());
  return assets;
}

std::string compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             &size, reinterpret_cast<std::uint8_t*>(out.data())))
    throw Failure("Brotli compression failed");
  out.resize(size);
  return out;
}

// "'sha256-" + padded standard Base64 of the SHA-256 digest + "'".
std::string csp_hash_source(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr))
    throw Failure("SHA-256 failed");
  std::string base64(4 * ((length + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest,
                                static_cast<int>(length));
  base64.resize(static_cast<std::size_t>(written));
  return "'sha256-" + base64 + "'";
}

bool is_script(const std::string& key) {
  auto dot = key.rfind('.');
  if (dot == std::string::npos || key.find('/', dot) != std::string::npos)
    return false;
  std::string extension = key.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".js" || extension == ".mjs";
}

// A C++ string literal of any bytes: octal escapes are never longer than three digits, so
// they cannot swallow the character that follows.
std::string literal(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    }
  }
  return out + "\"";
}

std::string byte_array(const std::string& bytes) {
  std::ostringstream out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
    if (i % 24 == 23)
      out << '\n';
  }
  return out.str();
}

std::string generate_source(const std::vector<Asset>& assets, const std::string& header,
                            const std::string& function) {
  std::ostringstream out;
  out << "// Generated by wendra_embed_assets; do not edit.\n"
      << "#include \"" << header << "\"\n\n#include <cstdint>\n\nnamespace {\n\n";
  for (std::size_t i = 0; i < assets.size(); ++i)
    out << "const std::uint8_t stream_" << i << "[] = {\n"
        << byte_array(compress(assets[i].bytes)) << "};\n\n";
  out << "// Sorted by key, bytewise.\nconst wendra::EmbeddedAsset table[] = {\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    const Asset& asset = assets[i];
    out << "  {" << literal(asset.key) << ", stream_" << i << ", sizeof stream_" << i << ", "
        << asset.bytes.size() << "u, "
        << literal(is_script(asset.key) ? csp_hash_source(asset.bytes) : std::string()) << "},\n";
  }
  if (assets.empty())
    out << "  {\"\", nullptr, 0, 0, \"\"},\n";
  out << "};\n\n} // namespace\n\nwendra::AssetStore " << function << "() {\n"
      << "  return wendra::AssetStore(std::span<const wendra::EmbeddedAsset>(table, "
      << assets.size() << "));\n}\n";
  return out.str();
}

std::string generate_header(const std::string& function) {
  return "// Generated by wendra_embed_assets; do not edit.\n#pragma once\n\n"
         "#include \"wendra/assets.h\"\n\n"
         "// The embedded asset table of this target.\nwendra::AssetStore " +
         function + "();\n";
}

// Make-style dependency file: the output depends on every embedded file.
std::string generate_depfile(const fs::path& output, const std::vector<Asset>& assets) {
  auto escape = [](const std::string& path) {
    std::string out;
    for (char c : path) {
      if (c == ' ' || c == '#' || c == '\\')
        out += '\\';
      if (c == '$')
        out += '$';
      out += c;
    }
    return out;
  };
  std::string text = escape(output.string()) + ":";
  for (const Asset& asset : assets)
    text += " \\\n  " + escape(fs::absolute(asset.file).string());
  return text + "\n";
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: %s <folder> <output.cpp> <output.h> <depfile> <function> "
                 "[<exclude glob>...]\n",
                 argv[0]);
    return 2;
  }
  try {
    fs::path folder = argv[1];
    fs::path source = argv[2];
    fs::path header = argv[3];
    std::vector<std::string> globs(argv + 6, argv + argc);
    auto assets = collect(folder, globs);
    write_file(header, generate_header(argv[5]));
    write_file(source, generate_source(assets, header.filename().string(), argv[5]));
    write_file(argv[4], generate_depfile(source, assets));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "wendra_embed_assets: %s\n", error.what());
    return 1;
  }
  return 0;
}
