# Drives CMake. `make run` converts the bundled example (or FILE=...), `make test` builds and
# runs every test, the sanitizer build included.
SHELL := /bin/bash
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
FILE ?=
PREFIX ?= /usr/local
CMAKE_FLAGS ?=


.PHONY: all release install run test deps check-format check-layout docs test-debug test-asan test-tsan test-fuzz format bench fuzz clean windows test-windows

all: release

release:
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DRASTREX_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD)/release -j $(JOBS)

run: release
	@bash cmake/run.sh ./$(BUILD)/release/rastrex "$(FILE)"

# The prefix is given when configuring, so that the library folder follows it (lib/<multiarch>
# under /usr). DESTDIR=... stages the installation for a package.
install:
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DRASTREX_TESTS=OFF -DCMAKE_INSTALL_PREFIX="$(PREFIX)" $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD)/release -j $(JOBS)
	@if command -v doxygen >/dev/null; then cmake --build $(BUILD)/release --target docs; fi
	cmake --install $(BUILD)/release

# The API reference from the public headers (Doxygen; any warning fails it): HTML and section 3
# man pages in $(BUILD)/release/doc, installed by `make install`.
docs:
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DRASTREX_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD)/release --target docs
	@echo "docs: $(BUILD)/release/doc/html/index.html, man pages in $(BUILD)/release/doc/man/man3"

bench:
	cmake -S . -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release -DRASTREX_TESTS=OFF -DRASTREX_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD)/bench -j $(JOBS)
	@for b in $(BUILD)/bench/bench/*_bench; do echo "== $$b"; "$$b" || exit 1; done

FUZZ_SECONDS ?= 60
fuzz:
	@JOBS=$(JOBS) bash cmake/fuzz.sh $(BUILD)/fuzz $(FUZZ_SECONDS)

test-fuzz:
	@JOBS=$(JOBS) bash cmake/fuzz.sh $(BUILD)/fuzz 5

deps:
	@bash cmake/setup-deps.sh

check-format:
	@bash cmake/check-format.sh

check-layout:
	@bash cmake/check-layout.sh

# The debug build also builds the comparison with the Windows builds (label "windows"), which
# test-windows runs once those are built.
empty :=
space := $(empty) $(empty)
WINDOWS_BUILDS = $(foreach arch,$(WINDOWS_ARCHS),$(abspath $(BUILD))/windows-$(arch))
TEST_DEBUG_FLAGS = -DCMAKE_BUILD_TYPE=Debug -DRASTREX_WERROR=ON \
  "-DRASTREX_WINDOWS_BUILDS=$(subst $(space),;,$(WINDOWS_BUILDS))"

test-debug:
	cmake -S . -B $(BUILD)/test $(TEST_DEBUG_FLAGS) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD)/test -j $(JOBS)
	cd $(BUILD)/test && ctest --output-on-failure -j $(JOBS) -LE windows

test-asan:
	cmake -S . -B $(BUILD)/asan -DCMAKE_BUILD_TYPE=Debug -DRASTREX_WERROR=ON -DRASTREX_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD)/asan -j $(JOBS)
	cd $(BUILD)/asan && ctest --output-on-failure -j $(JOBS)

# The threaded tests under ThreadSanitizer: only the JPEG, track, TIFF and pool tests' programs
# are built, and only their tests of several threads run.
test-tsan:
	cmake -S . -B $(BUILD)/tsan -DCMAKE_BUILD_TYPE=Debug -DRASTREX_WERROR=ON -DRASTREX_TSAN=ON -DRASTREX_ORACLE=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD)/tsan -j $(JOBS) --target test_jpeg test_app test_tiff test_base
	for t in jpeg app tiff base; do \
	  TSAN_OPTIONS=halt_on_error=1 $(BUILD)/tsan/tests/test_$$t --gtest_filter='*Threads*' || exit 1; \
	done


# Windows: 64-bit and 32-bit cross builds with MinGW-w64, every test program run under Wine
# (each build folder has its own Wine prefix).
WINDOWS_ARCHS := x64 x86

windows:
	@for arch in $(WINDOWS_ARCHS); do \
	  cmake -S . -B $(BUILD)/windows-$$arch -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-$$arch.cmake \
	    -DCMAKE_BUILD_TYPE=Debug -DRASTREX_WERROR=ON -DRASTREX_ORACLE=OFF $(CMAKE_FLAGS) >/dev/null && \
	  cmake --build $(BUILD)/windows-$$arch -j $(JOBS) || exit 1; \
	done

test-windows: windows
	@for arch in $(WINDOWS_ARCHS); do \
	  echo "== Windows $$arch under Wine"; \
	  bash cmake/wine-tests.sh $(BUILD)/windows-$$arch $(JOBS) || exit 1; \
	done
	@echo "== Windows builds against the Linux build"
	cmake -S . -B $(BUILD)/test $(TEST_DEBUG_FLAGS) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD)/test -j $(JOBS)
	cd $(BUILD)/test && ctest --output-on-failure -j $(JOBS) -L windows

test: deps check-format check-layout docs test-debug test-asan test-tsan test-fuzz test-windows
	@echo "make test: all test builds passed"

format:
	@git ls-files -co --exclude-standard -- '*.cpp' '*.h' | xargs -r clang-format -i

clean:
	rm -rf $(BUILD)
