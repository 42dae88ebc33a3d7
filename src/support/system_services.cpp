/*
 * Resolves DOS-style paths through drives::hostPath and hands beeps, directory creation and
 * existence checks to the platform layer; a path on an unmapped drive fails or names nothing.
 */
#include "support/system_services.h"

#include "drives/dos_path.h"
#include "platform/clock.h"
#include "platform/host_files.h"
#include "platform/sound.h"

void beep(unsigned frequency, unsigned milliseconds) {
  if (frequency > 18) platform::ringBell();
  platform::sleepMillis(milliseconds);
}

int makeDirectory(const std::string& path) {
  auto host = drives::hostPath(path);
  if (!host) return -1;
  return platform::createDirectory(*host) ? 0 : -1;
}

bool fileExists(const std::string& path) {
  auto host = drives::hostPath(path);
  return host && platform::pathExists(*host);
}
