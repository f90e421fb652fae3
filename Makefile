# QAXLine: the two everyday commands are `make run` and `make test`.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
BUILD_TEST = build/test
BUILD_REL = build/release
BUILD_FUZZ = build/fuzz
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps deps-test test test-fresh test-dist deb run build install uninstall fuzz bench picture clean

all: build

# What building and running qaxline needs (deps/build.txt, deps/run.txt);
# the tests, fuzz targets and benchmarks add deps/test.txt.
deps:
	@./tools/deps.sh build run

deps-test:
	@./tools/deps.sh build run test

# Release build of the qaxline binary (and, for `make bench`, the benchmarks).
build: deps
	@cmake -S . -B $(BUILD_REL) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD_REL) -j $(JOBS) --target qaxline

# qaxline, its manual page, the sample board and the service's files under
# $(DESTDIR)$(PREFIX); the logrotate file under the sysconfdir (/etc for /usr).
# The prefix is compiled in (the unit's ExecStart, where --init finds the board).
install: deps
	@cmake -S . -B $(BUILD_REL) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build $(BUILD_REL) -j $(JOBS) --target qaxline
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD_REL)

# Removes what the last `make install` put: the files its manifest lists,
# under the same DESTDIR (give it again), and the sample board's folders.
uninstall:
	@manifest=$(BUILD_REL)/install_manifest.txt; \
	[ -f $$manifest ] || { echo "nothing to uninstall: $$manifest is missing"; exit 1; }; \
	while IFS= read -r f || [ -n "$$f" ]; do [ -z "$$f" ] || { echo "-- Removing: $(DESTDIR)$$f"; rm -f -- "$(DESTDIR)$$f"; }; done < $$manifest; \
	share=$$(sed -n 's|/board/[^/]*$$||p' $$manifest | head -n 1); \
	[ -z "$$share" ] || rmdir -- "$(DESTDIR)$$share/board" "$(DESTDIR)$$share" 2>/dev/null || true

# Every test, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test: deps-test
	@cmake -S . -B $(BUILD_TEST) -DCMAKE_BUILD_TYPE=Debug -DQAX_SANITIZE=ON -DQAX_WERROR=ON >/dev/null
	@cmake --build $(BUILD_TEST) -j $(JOBS)
	@cd $(BUILD_TEST) && ctest --output-on-failure -j $(JOBS) --timeout 300

# `make test` on a clean clone of HEAD in a throw-away Debian 12 booted with
# systemd (systemd-box's boot.sh; as root), the clone in root's home.
SYSTEMD_BOX ?= ../shared/systemd-box
test-fresh:
	@./tools/deps.sh box
	@./tools/test-fresh.sh $(SYSTEMD_BOX)

# The Debian package, qaxline_VERSION_ARCH.deb and its -dbgsym, in build/deb/
# (built from a copy of the tree's files there, so no build output lands in
# the tree or beside it), with the tests that need no browser, no root and no
# network; then lintian on it. The package's Build-Depends come from
# debian/control (apt-get build-dep), the tools from deps/package.txt.
DEB_DIR = build/deb
deb:
	@./tools/deps.sh build package
	@dpkg-checkbuilddeps 2>/dev/null || { [ "$$(id -u)" = 0 ] && apt-get build-dep -y -qq ./; } || \
	  { dpkg-checkbuilddeps; echo "install them with: sudo apt-get build-dep ./"; exit 1; }
	@rm -rf $(DEB_DIR) && ./tools/copy-tree.sh $(DEB_DIR)/qaxline
	@cd $(DEB_DIR)/qaxline && dpkg-buildpackage -us -uc -b
	@lintian --fail-on error,warning $(DEB_DIR)/qaxline_*.changes
	@ls -l $(DEB_DIR)/*.deb

# The package as installed on a throw-away Debian 12 booted with systemd
# (systemd-box; as root, about a minute): tests/dist/package.sh.
test-dist:
	@./tools/deps.sh build package box
	@./tests/dist/package.sh $(SYSTEMD_BOX)

# A local session on a copy of the sample board (the repository's board/ is never written).
# A file of board/ newer than its copy replaces it; the wall a session wrote is kept.
run: build
	@mkdir -p build/board
	@cp -u board/* build/board/
	@$(BUILD_REL)/app/qaxline --system build/board

# Each libFuzzer target for FUZZ_SECONDS seconds; a crash, a leak or a failed
# check stops here with its input saved under $(BUILD_FUZZ)/artifacts/.
fuzz: deps-test
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=Debug -DQAX_FUZZ=ON -DQAX_WERROR=ON >/dev/null
	@cmake --build $(BUILD_FUZZ) -j $(JOBS)
	@found=0; for t in $(BUILD_FUZZ)/fuzz/fuzz_*; do \
	  [ -f "$$t" ] && [ -x "$$t" ] || continue; \
	  n=$$(basename $$t); found=1; \
	  mkdir -p $(BUILD_FUZZ)/corpus/$$n $(BUILD_FUZZ)/artifacts; \
	  echo "== $$n ($(FUZZ_SECONDS)s)"; \
	  if $$t -max_total_time=$(FUZZ_SECONDS) -timeout=30 -print_final_stats=1 \
	       -artifact_prefix=$(BUILD_FUZZ)/artifacts/$$n- $(BUILD_FUZZ)/corpus/$$n \
	       >$(BUILD_FUZZ)/$$n.log 2>&1; then \
	    grep -E '^(Done|stat::number_of_executed_units)' $(BUILD_FUZZ)/$$n.log | head -n 1; \
	  else \
	    tail -n 40 $(BUILD_FUZZ)/$$n.log; \
	    echo "$$n FAILED (log $(BUILD_FUZZ)/$$n.log, input in $(BUILD_FUZZ)/artifacts/)"; exit 1; \
	  fi; \
	done; \
	[ $$found = 1 ] || { echo "no fuzz target was built"; exit 1; }

# doc/wall.png, the picture of the wall the docs show: the sample board's
# HTML export rendered by headless Chromium at a fixed window size, so it is
# made again from whatever the export draws now. The copy of the board is a
# fresh one each time, so no session's wall gets into the picture.
PICTURE_SIZE ?= 960,600
picture: build
	@command -v chromium >/dev/null 2>&1 || { echo "make picture needs chromium (apt-get install chromium)"; exit 1; }
	@rm -rf build/picture && mkdir -p build/picture/board
	@cp board/* build/picture/board/
	@$(BUILD_REL)/app/qaxline --system build/picture/board --export html --output build/picture/wall.html
	@sandbox=; [ "$$(id -u)" != 0 ] || sandbox=--no-sandbox; \
	timeout 120 chromium --headless --disable-gpu --disable-quic --no-first-run \
	  --disable-background-networking --disable-component-update --disable-sync \
	  --user-data-dir=$(CURDIR)/build/picture/profile $$sandbox --hide-scrollbars \
	  --window-size=$(PICTURE_SIZE) --virtual-time-budget=250 \
	  --screenshot=$(CURDIR)/doc/wall.png file://$(CURDIR)/build/picture/wall.html >/dev/null 2>&1 \
	  || { echo "chromium could not render build/picture/wall.html"; exit 1; }
	@echo "doc/wall.png made from the sample board's HTML export"

bench: deps-test build
	@cmake --build $(BUILD_REL) -j $(JOBS)
	@for b in $(BUILD_REL)/bench/bench_*; do [ -x "$$b" ] && $$b; done; true

clean:
	rm -rf build
