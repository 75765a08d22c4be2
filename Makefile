# Entry points for a fresh Debian 12 machine: make run, make test.
BUILD       ?= build
BUILD_TYPE  ?= RelWithDebInfo
JOBS        ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test run bench bench-wan asan fuzz fuzz-long soak killsave clean screenshots

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCTB_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@bash scripts/refresh-autogen.sh $(BUILD)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# What only the tests need (PostgreSQL server, clang, ...) is installed here, not by `make run`.
test: build
	@bash scripts/install-deps.sh --test
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD)

bench: build
	@bash scripts/install-deps.sh --test
	@bash scripts/bench.sh $(BUILD)

# The editor over an emulated branch-office link (bench/wan, docs/bench.md).
bench-wan: build
	@bash scripts/bench-wan.sh $(BUILD)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
asan:
	@$(MAKE) --no-print-directory test BUILD=build-asan BUILD_TYPE=Debug CMAKE_FLAGS=-DCTB_SANITIZE=ON

# Short runs of the libFuzzer targets over their seed corpora.
fuzz:
	@bash scripts/install-deps.sh --test
	@bash scripts/fuzz.sh

# Long runs, not in CI: 10 million executions of every target (FUZZ_RUNS, FUZZ_JOBS).
fuzz-long:
	@bash scripts/install-deps.sh --test
	@FUZZ_RUNS=$${FUZZ_RUNS:-10000000} bash scripts/fuzz.sh

# Clients saving and reading while the server is killed and restarted (not in CI):
# SOAK_SECONDS, SOAK_CLIENTS, SOAK_ENGINE=sqlite|postgresql.
soak: build
	@bash scripts/install-deps.sh --test
	@bash scripts/soak.sh $(BUILD)

# kill -9 in the middle of a large save, 100 times on SQLite and 20 on PostgreSQL (not in CI).
killsave: build
	@bash scripts/install-deps.sh --test
	@bash scripts/killsave.sh $(BUILD)

screenshots: build
	@bash scripts/screenshots.sh $(BUILD)

clean:
	rm -rf build build-asan build-fuzz
