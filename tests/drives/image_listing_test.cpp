// The packed tree the program keeps of a disc image: what goes in comes
// out, across the blocks it is packed into, and a report that breaks its
// bounds is refused.
#include "drives/image_listing.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using drives::image::ImageListing;
using drives::image::Kind;

struct Added {
  Kind kind;
  std::uint64_t size;
  std::int64_t modified;
  std::string name;
};

std::vector<Added> readBack(const ImageListing& listing, std::uint32_t directory) {
  std::vector<Added> out;
  ImageListing::Cursor cursor = listing.start(directory);
  ImageListing::Entry entry;
  while (listing.next(directory, cursor, entry))
    out.push_back({entry.kind, entry.size, entry.modified, std::string(entry.name)});
  return out;
}

bool operator==(const Added& a, const Added& b) {
  return a.kind == b.kind && a.size == b.size && a.modified == b.modified && a.name == b.name;
}

// Several megabytes of entries: long names, sizes and times of every
// range (times before the epoch and far after it, one after another), and
// directories whose numbers follow their order.
TEST(ImageListing, WhatGoesInComesOutAcrossBlocks) {
  ImageListing listing(std::uint64_t{1} << 40);
  std::string why;
  std::vector<Added> root;
  for (std::uint64_t i = 0; i < 6000; ++i) {
    Kind kind = i % 1000 == 7 ? Kind::Directory : i % 3 == 0 ? Kind::Unlisted : Kind::File;
    std::int64_t modified = i % 2 == 0   ? -86400 * static_cast<std::int64_t>(i)
                            : i % 5 == 1 ? std::numeric_limits<std::int64_t>::min()
                            : i % 5 == 3 ? std::numeric_limits<std::int64_t>::max()
                                         : 1'700'000'000;
    root.push_back({kind, i * 0x9E3779B97F4A7C15u, modified,
                    std::string(1 + i * 37 % 1024, static_cast<char>('a' + i % 26))});
  }
  listing.setRootModified(42);
  ASSERT_TRUE(listing.beginDirectory(root.size(), "", why)) << why;
  for (const Added& a : root) ASSERT_TRUE(listing.add(a.kind, a.size, a.modified, a.name, why));
  // The six directories, the third not readable whole.
  for (int d = 0; d < 6; ++d) {
    ASSERT_TRUE(listing.beginDirectory(1, d == 2 ? "damaged directory: test" : "", why));
    ASSERT_TRUE(
        listing.add(Kind::File, static_cast<std::uint64_t>(d), d, "in" + std::to_string(d), why));
  }
  ASSERT_TRUE(listing.complete());
  EXPECT_EQ(listing.entries(), 6006u);
  EXPECT_EQ(listing.rootModified(), 42);
  EXPECT_TRUE(readBack(listing, 0) == root);
  ImageListing::Cursor cursor = listing.start(0);
  ImageListing::Entry entry;
  std::vector<std::uint32_t> directories;
  while (listing.next(0, cursor, entry))
    if (entry.kind == Kind::Directory) directories.push_back(entry.directory);
  EXPECT_EQ(directories, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
  for (std::uint32_t d = 1; d <= 6; ++d) {
    std::vector<Added> inside = readBack(listing, d);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].name, "in" + std::to_string(d - 1));
  }
  EXPECT_EQ(listing.why(3), "damaged directory: test");
  EXPECT_EQ(listing.why(2), "");
}

// A report that does not keep to what it announced, or to the bounds of
// the image it claims to come from, is refused.
TEST(ImageListing, AReportBeyondItsBoundsIsRefused) {
  std::string why;
  {
    ImageListing listing(1 << 20);  // room for about 32,000 entries
    EXPECT_FALSE(listing.beginDirectory(1'000'000, "", why));
  }
  {
    ImageListing listing(1 << 20);
    ASSERT_TRUE(listing.beginDirectory(1, "", why));
    ASSERT_TRUE(listing.add(Kind::File, 1, 0, "a", why));
    EXPECT_FALSE(listing.add(Kind::File, 1, 0, "b", why));  // more than announced
    EXPECT_FALSE(listing.beginDirectory(0, "", why));       // no directory is due
  }
  {
    ImageListing listing(1 << 20);
    ASSERT_TRUE(listing.beginDirectory(1, "", why));
    EXPECT_FALSE(listing.add(Kind::File, 1, 0, std::string(2000, 'x'), why));  // too long a name
  }
  {
    // Directories nested one in each: refused past the deepest level.
    ImageListing listing(std::uint64_t{1} << 30);
    bool refused = false;
    for (int level = 0; level <= drives::kMaxImageDepth + 1 && !refused; ++level) {
      ASSERT_TRUE(listing.beginDirectory(1, "", why));
      refused = !listing.add(Kind::Directory, 0, 0, "d", why);
    }
    EXPECT_TRUE(refused);
    EXPECT_NE(why.find("nested deeper"), std::string::npos) << why;
  }
}

}  // namespace
