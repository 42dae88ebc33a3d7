# Front door for the usual jobs; the build itself is CMake + Ninja.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS ?= $(shell nproc)
# WERROR=ON makes every compiler warning an error (CI sets it; the tree
# builds without a warning under the flags of CMakeLists.txt).
WERROR ?= OFF

PREFIX ?= /usr/local

.PHONY: all build test asan-test tsan-test demo install deb bench fuzz clean format

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# make demo and make test, the two commands of a first visit, bring in the
# packages they need first (scripts/install-deps.sh: only those missing).
# make test configures again, so that a build made before GoogleTest was
# installed (by make demo) gains its tests; ctest fails when it finds none.
test:
	bash scripts/install-deps.sh test
	$(MAKE) $(BUILD)/build.ninja
	cmake -S . -B $(BUILD) -DWERROR=$(WERROR) >/dev/null
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DSANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

asan-test:
	bash scripts/install-deps.sh test
	$(MAKE) $(ASAN_BUILD)/build.ninja
	cmake -S . -B $(ASAN_BUILD) -DWERROR=$(WERROR) >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure --no-tests=error -j $(JOBS)

# ThreadSanitizer: the whole suite, built with optimisation (a Debug build
# under TSan runs the heavier tests several times slower) and debug
# information for its reports. Every report goes to a file, so that one from
# a program a test runs with its error output discarded still fails the run.
$(TSAN_BUILD)/build.ninja:
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DSANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo

tsan-test:
	bash scripts/install-deps.sh test
	$(MAKE) $(TSAN_BUILD)/build.ninja
	cmake -S . -B $(TSAN_BUILD) -DWERROR=$(WERROR) >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	rm -rf $(TSAN_BUILD)/tsan-reports && mkdir -p $(TSAN_BUILD)/tsan-reports
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 log_path=$(abspath $(TSAN_BUILD))/tsan-reports/report" ctest --output-on-failure --no-tests=error -j $(JOBS)
	@if [ -n "$$(ls $(TSAN_BUILD)/tsan-reports)" ]; then cat $(TSAN_BUILD)/tsan-reports/*; exit 1; fi

# The demo needs the programs only, not the tests, benchmarks and fuzz
# targets a full build also makes.
PROGRAMS = cdindex cdindex-setup dbfdump cdindex-find cdindex-web cdindex-add

demo:
	bash scripts/install-deps.sh demo
	$(MAKE) $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)
	bash scripts/demo.sh $(BUILD)

# PREFIX and DESTDIR as usual: make install DESTDIR=/tmp/stage PREFIX=/usr
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, built by dpkg-buildpackage from a copy of the checkout;
# cdindex_VERSION_ARCH.deb goes into DEB_OUT (default: beside the checkout).
DEB_OUT ?= ..
deb:
	JOBS=$(JOBS) bash scripts/build-deb.sh $(DEB_OUT)

bench:
	bash scripts/bench.sh

fuzz:
	bash scripts/fuzz.sh

format:
	find src tests tools bench fuzz -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
