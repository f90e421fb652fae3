# QAXLine: the two everyday commands are `make run` and `make test`.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
BUILD_TEST = build/test
BUILD_REL = build/release
BUILD_FUZZ = build/fuzz

.PHONY: all deps test run build fuzz bench clean

all: build

deps:
	@./tools/deps.sh

# Release build of the qaxline binary.
build: deps
	@cmake -S . -B $(BUILD_REL) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD_REL) -j $(JOBS)

# Every test, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test: deps
	@cmake -S . -B $(BUILD_TEST) -DCMAKE_BUILD_TYPE=Debug -DQAX_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD_TEST) -j $(JOBS)
	@cd $(BUILD_TEST) && ctest --output-on-failure -j $(JOBS) --timeout 300

# A local session on a copy of the sample board (the repository's board/ is never written).
run: build
	@mkdir -p build/board
	@for f in board/*; do [ -e "build/board/$$(basename $$f)" ] || cp "$$f" build/board/; done
	@$(BUILD_REL)/app/qaxline --system build/board

# Each libFuzzer target for FUZZ_SECONDS seconds.
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=Debug -DQAX_FUZZ=ON >/dev/null
	@cmake --build $(BUILD_FUZZ) -j $(JOBS)
	@for t in $(BUILD_FUZZ)/fuzz/fuzz_*; do \
	  [ -x "$$t" ] || continue; \
	  echo "== $$t ($(FUZZ_SECONDS)s)"; \
	  mkdir -p $(BUILD_FUZZ)/corpus/$$(basename $$t); \
	  $$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=0 $(BUILD_FUZZ)/corpus/$$(basename $$t) 2>&1 | tail -n 3 || exit 1; \
	done

bench: build
	@for b in $(BUILD_REL)/bench/bench_*; do [ -x "$$b" ] && $$b; done; true

clean:
	rm -rf build
