# The set-up commands: `make run`, `make deb`, `make test` and `make fuzz`. Each installs what
# it is missing first: `make run` what the program needs, `make deb` also the packaging tools,
# the others the whole test stack too. Each build folder is one preset of CMakePresets.json:
# build/ (test), build-asan/ (asan), build-portable/ (portable, for make run),
# build-release/ (release, the package) and build-windows/memokura/ (windows, by make windows).
BUILD      ?= build
ASAN_BUILD ?= build-asan
PORTABLE_BUILD ?= build-portable
RELEASE_BUILD  ?= build-release
# The windows preset's tree, inside the folder of the cross-built Qt and libsodium.
WINDOWS_BUILD  = build-windows/memokura
# Debian keeps it off PATH.
WINE64 = /usr/lib/wine/wine64
# `make run` runs a copy of the program from here, so its Memokura.ini outlives `make clean`.
RUN_DIR    ?= run
JOBS       ?= $(shell nproc)
# Seconds each fuzz target runs in `make fuzz`.
FUZZ_SECONDS ?= 300

# Runs a command silently, but shows all it printed when it fails (cmake's reason for a missing
# package, say).
QUIET = sh -c 'out=$$("$$@" 2>&1) || { status=$$?; printf "%s\n" "$$out" >&2; exit $$status; }' quiet

# cmake --build runs make inside make; its Entering/Leaving directory lines say nothing here.
MAKEFLAGS += --no-print-directory

# Any sanitizer report ends the process at once, so the test that caused it fails. Leaks are
# checked too; tests/lsan.supp names only system libraries (fonts, D-Bus) whose one-time
# allocations live until exit.
SANITIZER_ENV = \
  ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1

.PHONY: deps build build-asan run deb package test fuzz bench screenshots windows clean

deps:
	@scripts/install-deps test

build: deps
	@$(QUIET) cmake --preset test -B $(BUILD)
	@cmake --build $(BUILD) -j$(JOBS)

# The same suite built by clang under AddressSanitizer and UndefinedBehaviorSanitizer, with
# the libFuzzer targets beside it.
build-asan: deps
	@$(QUIET) cmake --preset asan -B $(ASAN_BUILD)
	@cmake --build $(ASAN_BUILD) -j$(JOBS)

# The program alone, without tests or benchmarks, keeping its memos beside its copy in run/.
run:
	@scripts/install-deps run
	@$(QUIET) cmake --preset portable -B $(PORTABLE_BUILD)
	@cmake --build $(PORTABLE_BUILD) -j$(JOBS) --target memokura
	@mkdir -p $(RUN_DIR) && cp --remove-destination $(PORTABLE_BUILD)/memokura $(RUN_DIR)/memokura
	@# Qt wants a private runtime folder, which a root shell (su -) has none of: one in $(RUN_DIR)/.
	@if [ -z "$$XDG_RUNTIME_DIR" ]; then mkdir -p $(RUN_DIR)/runtime && chmod 0700 $(RUN_DIR)/runtime && \
	  XDG_RUNTIME_DIR=$$(cd $(RUN_DIR)/runtime && pwd) && export XDG_RUNTIME_DIR; fi; \
	echo $(RUN_DIR)/memokura; exec $(RUN_DIR)/memokura

# The Debian package, in $(RELEASE_BUILD)/package/.
deb:
	@scripts/install-deps package
	@$(MAKE) --no-print-directory package

# make deb without installing anything: the package the tests check is made by this too.
package:
	@$(QUIET) cmake --preset release -B $(RELEASE_BUILD)
	@cmake --build $(RELEASE_BUILD) -j$(JOBS)
	@rm -f $(RELEASE_BUILD)/package/memokura_*.deb
	@cd $(RELEASE_BUILD) && $(QUIET) cpack -G DEB --config CPackConfig.cmake
	@ls $(RELEASE_BUILD)/package/memokura_*.deb

# The fresh-machine check (a Debian root of its own, its own display) runs in the background
# from the start, beside both suites, since ctest would hold every real-window test until it
# ends. So does make windows (the cross-built Qt is the longest build here), at the lowest
# priority, from before the Linux builds: it takes the CPU that the real-window tests leave
# idle. It runs in a session of its own, which make test stops as one when it ends early; the
# scheduler gives each session its share of the CPU whatever its processes' nice (autogroup),
# so the session's own share is lowered too. Then the sanitized suite and brief fuzz runs,
# the counts they printed, the plain suite, one ctest run per kind and window manager
# (scripts/test-summary run); both trees run even when the first has failures. Then the
# Windows tree's, under Wine. Last come one line per tree, kind of check and window manager,
# and make test fails when any test did.
test: deps
	@status=0; windows=; windows_tree=; \
	rm -rf $(ASAN_BUILD)/Testing/groups $(BUILD)/Testing/groups $(WINDOWS_BUILD)/Testing/groups; \
	if [ -x $(WINE64) ]; then \
	  mkdir -p build-windows; \
	  setsid sh -c '{ echo 19 >/proc/self/autogroup; } 2>/dev/null; exec nice -n 19 "$$@"' sh \
	    $(MAKE) windows >build-windows/make-windows.log 2>&1 & windows=$$!; \
	  trap 'kill -- -$$windows 2>/dev/null' EXIT; trap 'exit 130' INT TERM; \
	fi; \
	$(MAKE) build build-asan && scripts/check-layers || exit 1; \
	mkdir -p $(BUILD)/Testing; \
	scripts/test-summary run $(BUILD) --only fresh-machine --output-on-failure \
	  >$(BUILD)/Testing/fresh-machine.log 2>&1 & fresh=$$!; \
	$(SANITIZER_ENV) scripts/with-xvfb scripts/test-summary run $(ASAN_BUILD) --output-on-failure -j$(JOBS) || status=1; \
	cat $(ASAN_BUILD)/Testing/groups/*.LastTest.log | grep -h -e '^reliability: ' -e '^fuzz fuzz_' | sort -u; \
	scripts/with-xvfb scripts/test-summary run $(BUILD) --skip fresh-machine --output-on-failure -j$(JOBS) || status=1; \
	if [ -n "$$windows" ]; then \
	  windows_tree=windows=$(WINDOWS_BUILD); \
	  if wait $$windows; then \
	    scripts/with-xvfb scripts/test-summary run $(WINDOWS_BUILD) --output-on-failure -j$(JOBS) || status=1; \
	  else \
	    status=1; echo "make windows failed (build-windows/make-windows.log):"; tail -30 build-windows/make-windows.log; \
	  fi; \
	fi; \
	wait $$fresh || status=1; \
	echo; cat $(BUILD)/Testing/fresh-machine.log; \
	echo; grep -h '^build-windows: ' build-windows/make-windows.log 2>/dev/null; \
	[ -n "$$windows" ] || echo "windows: skipped, $(WINE64) is missing (scripts/install-deps test installs it)"; \
	echo; \
	scripts/test-summary sanitized=$(ASAN_BUILD) plain=$(BUILD) $$windows_tree || status=1; \
	exit $$status

# Each fuzz target for FUZZ_SECONDS, corpus kept in $(ASAN_BUILD)/fuzz/work between runs.
fuzz: build-asan
	@for t in inifile cipher codepage positiontext vault; do \
	  $(SANITIZER_ENV) fuzz/run-fuzzer $(ASAN_BUILD)/fuzz/fuzz_$$t fuzz/corpus/$$t \
	    $(ASAN_BUILD)/fuzz/work/$$t $(FUZZ_SECONDS) || exit 1; \
	done

# The benchmarks (the real program's under Xvfb), then one table of every ratio beside its
# target, also in $(BUILD)/bench/results.json.
bench: build
	$(BUILD)/bench/memokura_bench --benchmark_counters_tabular=true \
	  --benchmark_out=$(BUILD)/bench/store.json --benchmark_out_format=json
	$(BUILD)/bench/memokura_scale_bench --benchmark_counters_tabular=true \
	  --benchmark_out=$(BUILD)/bench/scale.json --benchmark_out_format=json
	scripts/with-xvfb $(BUILD)/bench/memokura_real_bench --benchmark_counters_tabular=true \
	  --benchmark_out=$(BUILD)/bench/real.json --benchmark_out_format=json
	@python3 bench/report.py $(BUILD)/bench

# The guide's pictures under docs/, made again from the program as it is now.
screenshots: build
	scripts/make-screenshots $(BUILD)

# Qt and libsodium cross-built for 64-bit Windows in build-windows/, from Debian's sources,
# then the windows preset's tree ($(WINDOWS_BUILD)) and the zip of the programs beside it.
windows:
	@JOBS=$(JOBS) scripts/build-windows build-windows
	@$(QUIET) cmake --preset windows
	@cmake --build $(WINDOWS_BUILD) -j$(JOBS) --target all windows-zip
	@ls build-windows/Memokura-*-win64.zip

# Build folders only: the memos of `make run` in $(RUN_DIR)/ stay, and so does any
# Memokura.ini in the build folders (that of ./$(BUILD)/memokura, say), named as it is kept.
clean:
	@scripts/clean-build-folders $(BUILD) $(ASAN_BUILD) $(PORTABLE_BUILD) $(RELEASE_BUILD)
