#pragma once
// The version of the tables in the schema "cdindex" that this program
// writes (cdindex-publish) and reads (cdindex-find --db). Apart from
// schema.h so that the search, which talks to the server without libpqxx,
// needs nothing else of it.

namespace site {

inline constexpr int kSchemaVersion = 3;

}  // namespace site
