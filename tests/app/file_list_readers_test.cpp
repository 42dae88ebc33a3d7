// A file list and its folders table as xBase software written by others
// reads them (Debian's python3-dbfread, python3-dbf, Perl's XBase, pgdbf
// and GDAL), run as black boxes: every reader opens both, finds the suite's
// four fields first, and the whole entries by the rules the layout page
// gives them. Each reader is skipped when it is not installed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/file_list_writer.h"
#include "app/recording_output.h"
#include "env_var.h"
#include "scratch_dir.h"

namespace {

std::pair<std::string, int> run(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {"", -1};
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int status = ::pclose(pipe);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

bool has(const std::string& check) {
  return run(check + " >/dev/null 2>&1").second == 0;
}

std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) lines.push_back(text.substr(at, end - at));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

void dated(const std::string& path, std::int64_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Each file as "whole path and name|BYTES|MTIME|SIZE" and each folder as
// "PARENT|NAME|FILES|DIRS|BYTES|MTIME|PARTIAL", by the layout page's rules:
// NAME's text, read in the table's code page 437, is UTF-8; without NAME,
// FILENAME gives the name, less a "." it ends with when that is its only one.
const char* kPythonReader = R"PY(
import sys
kind, table, folders = sys.argv[1:4]
def rows(name):
    if kind == 'dbfread':
        import dbfread
        return [dict(r) for r in dbfread.DBF(name)]
    import dbf
    t = dbf.Table(name); t.open(dbf.READ_ONLY)
    out = [{f.upper(): r[f] for f in t.field_names} for r in t]
    t.close()
    return out
def text(v):
    return (v or '').rstrip(' ').encode('cp437').decode('utf-8')
fs = rows(folders)
def path(n):
    f = fs[n - 1]
    return '/' if int(f['PARENT']) == 0 else path(int(f['PARENT'])) + text(f['NAME']) + '/'
for f in fs:
    print('%d|%s|%d|%d|%d|%d|%s' % (f['PARENT'], text(f['NAME']), f['FILES'], f['DIRS'],
                                    f['BYTES'], f['MTIME'], 'T' if f['PARTIAL'] else 'F'))
for r in rows(table):
    name = text(r['NAME'])
    if not name:
        name = r['FILENAME'].rstrip(' ')
        if name.endswith('.') and name.count('.') == 1: name = name[:-1]
    print('%s%s|%d|%d|%s' % (path(int(r['FOLDER'])), name, r['BYTES'], r['MTIME'], r['SIZE']))
)PY";

TEST(FileListReaders, OpenTheListAndItsFoldersAndFindTheWholeEntries) {
  ScratchDir scratch;
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt";  // 日本語.txt
  const std::string photos = "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE";            // Фото
  const std::string longest = std::string(190, 'w') + ".long.text";
  dated(scratch.file("disc/README", 10), 946728000);
  dated(scratch.file("disc/" + japanese, 3), 1700000000);
  dated(scratch.file("disc/.bashrc", 1), 1700000001);
  dated(scratch.file("disc/" + photos + "/" + longest, 2), 1700000002);
  std::string big = scratch.file("disc/" + photos + "/MOVIE.VOB");
  std::filesystem::resize_file(big, 5ULL << 30);  // sparse: no room taken
  dated(big, 1700000003);
  dated(scratch.dir("disc/" + photos), 1600000000);
  dated(scratch.dir("disc"), 1500000000);
  scratch.enter();
  std::filesystem::create_directory("DISKINFO");
  {
    EnvVar drive("CDINDEX_DRIVE_Q", (scratch / "disc").c_str());
    auto tree = drives::openDrive('Q', 0);
    ASSERT_TRUE(tree) << tree.why();
    RecordingOutput output;
    indexDisc("DISKINFO\\CD000001.DBF", 'Q', **tree, output);
  }
  // Both memo files in blocks of 8 bytes: what every reader below must take.
  for (const char* memo : {"DISKINFO/CD000001.FPT", "DISKINFO/_FOLDERS/CD000001.FPT"}) {
    std::ifstream in(memo, std::ios::binary);
    char header[8] = {};
    in.read(header, sizeof header);
    EXPECT_EQ((static_cast<unsigned char>(header[6]) << 8) | static_cast<unsigned char>(header[7]),
              8)
        << memo;
  }
  const std::vector<std::string> folders = {
      "0||5|1|5368709136|1500000000|F",
      "1|" + photos + "|2|0|5368709122|1600000000|F",
  };
  const std::vector<std::string> files =
      sortedLines("/README|10|946728000|10\n/" + japanese +
                  "|3|1700000000|3\n/.bashrc|1|1700000001|1\n/" + photos + "/" + longest +
                  "|2|1700000002|2\n/" + photos + "/MOVIE.VOB|5368709120|1700000003|None\n");

  std::ofstream("reader.py") << kPythonReader;
  for (const char* reader : {"dbfread", "dbf"}) {
    SCOPED_TRACE(reader);
    if (!has(std::string("/usr/bin/python3 -c 'import ") + reader + "'")) {
      std::printf("python3-%s is not installed: skipped\n", reader);
      continue;
    }
    auto [output, status] =
        run(std::string("PYTHONIOENCODING=utf-8 /usr/bin/python3 reader.py ") + reader +
            " DISKINFO/CD000001.DBF DISKINFO/_FOLDERS/CD000001.DBF 2>&1");
    ASSERT_EQ(status, 0) << output;
    std::vector<std::string> got = sortedLines(output);
    std::vector<std::string> expected = files;
    expected.insert(expected.end(), folders.begin(), folders.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
  }

  // Perl's XBase shows memo texts as stored: the whole names in UTF-8.
  if (has("command -v dbf_dump")) {
    auto [output, status] = run("dbf_dump --fs '|' DISKINFO/CD000001.DBF 2>&1");
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("|" + japanese + "|1|3|1700000000"), std::string::npos) << output;
    EXPECT_NE(output.find("MOVIE.VOB|\\" + std::string(4, '?')), std::string::npos) << output;
    EXPECT_NE(output.find("||2|5368709120|1700000003"), std::string::npos) << output;
    std::tie(output, status) = run("dbf_dump --fs '|' DISKINFO/_FOLDERS/CD000001.DBF 2>&1");
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("1|" + photos + "|2|0|5368709122|1600000000|0|"), std::string::npos)
        << output;
  } else {
    std::printf("Perl's XBase is not installed: skipped\n");
  }

  // pgdbf turns both into SQL, memo texts as stored, numbers whole.
  if (has("command -v pgdbf")) {
    auto [output, status] = run("pgdbf -m DISKINFO/CD000001.FPT DISKINFO/CD000001.DBF 2>&1");
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("filename VARCHAR(12), path VARCHAR(45), size NUMERIC(8), date DATE, "
                          "name TEXT, folder NUMERIC(8), bytes NUMERIC(20), mtime NUMERIC(11)"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("\t" + longest + "\t2\t2\t1700000002"), std::string::npos) << output;
    std::tie(output, status) =
        run("pgdbf -m DISKINFO/_FOLDERS/CD000001.FPT DISKINFO/_FOLDERS/CD000001.DBF 2>&1");
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("1\t" + photos + "\t2\t0\t5368709122\t1600000000\tf\t"),
              std::string::npos)
        << output;
  } else {
    std::printf("pgdbf is not installed: skipped\n");
  }

  // GDAL reads no memo file: it opens the tables and shows every field but
  // NAME's text (there it shows the memo's block).
  if (has("command -v ogrinfo")) {
    auto [output, status] =
        run("ogrinfo -q -al -where \"FILENAME = 'MOVIE.VOB'\" "
            "DISKINFO/CD000001.DBF 2>&1");
    ASSERT_EQ(status, 0) << output;
    for (const char* line : {"FILENAME (String) = MOVIE.VOB", "FOLDER (Integer) = 2",
                             "BYTES (Real) = 5368709120", "MTIME (Integer64) = 1700000003"})
      EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
    std::tie(output, status) = run("ogrinfo -q -al DISKINFO/_FOLDERS/CD000001.DBF 2>&1");
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("BYTES (Real) = 5368709136"), std::string::npos) << output;
  } else {
    std::printf("GDAL (gdal-bin) is not installed: skipped\n");
  }
}

}  // namespace
