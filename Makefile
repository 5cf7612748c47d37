# Everything a newcomer needs: `make demo` and `make test` set up a Python 3.13
# virtual environment with the build and test tools, build the extension
# modules into src/ and run.

SHELL := /bin/bash
# The first Python 3.13 that actually runs (a pyenv shim may exist without one).
PYTHON313 := $(shell for p in python3.13 $$HOME/.pyenv/versions/3.13*/bin/python3.13 /usr/local/bin/python3.13 /usr/bin/python3.13; do \
  "$$p" -c 'import sys; assert sys.version_info[:2] == (3, 13)' >/dev/null 2>&1 && { echo "$$p"; break; }; done)
VENV := .venv
PY := $(VENV)/bin/python
TOOLS := nanobind==3.1.0 scikit-build-core==1.1.2 cmake==4.4.4 ninja==1.13.2 pytest==9.2.0 greenlet==3.5.6 hypothesis==6.170.15
BUILD := build/dev
ASAN_BUILD := build/asan
ASAN_ROOT := build/asan/pkg
# The planner again, for the greenlet tests: stack variables unchecked.
GREENLET_ASAN_BUILD := build/asan-greenlet
GREENLET_ASAN_ROOT := build/asan-greenlet/pkg
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The stamp names the tool set, so changing a pin reinstalls the tools.
TOOLS_STAMP := $(VENV)/.tools-$(shell echo '$(TOOLS)' | md5sum | cut -c1-8)

.PHONY: all venv build test demo asan wheel bench clean check-state check-parking

all: build

$(TOOLS_STAMP):
	@if [ -z "$(PYTHON313)" ]; then echo "Python 3.13 is required (python3.13 on PATH or under pyenv)"; exit 1; fi
	$(PYTHON313) -m venv $(VENV)
	$(PY) -m pip install -q --upgrade pip
	$(PY) -m pip install -q $(TOOLS)
	touch $@

venv: $(TOOLS_STAMP)

$(BUILD)/build.ninja: $(TOOLS_STAMP) CMakeLists.txt
	$(VENV)/bin/cmake -S . -B $(BUILD) -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) \
	  -DPython_EXECUTABLE=$(abspath $(PY)) -DCMAKE_BUILD_TYPE=Release \
	  -DVEXLOR_INPLACE_ROOT=$(abspath src/vexlor/..)

# The lock lets several people (or editors) rebuild one tree at once.
build: $(BUILD)/build.ninja
	flock $(BUILD)/.lock $(VENV)/bin/cmake --build $(BUILD) -j $(JOBS) $(if $(TARGET),--target $(TARGET))

test: build
	PYTHONPATH=src tools/pytest-leakcheck $(PY) tests

demo: build
	PYTHONPATH=src $(PY) examples/demo.py

# Same tests on an AddressSanitizer + UBSan build kept apart from src/. The
# greenlet tests run their child interpreters on a second build of the
# planner whose stack variables are unchecked, since greenlets move stacks.
asan: $(TOOLS_STAMP)
	for root in $(ASAN_ROOT) $(GREENLET_ASAN_ROOT); do \
	  mkdir -p $$root && cp -r src/vexlor $$root/ && find $$root -name '*.so' -delete; done
	$(VENV)/bin/cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) \
	  -DPython_EXECUTABLE=$(abspath $(PY)) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXLOR_SANITIZE=ON \
	  -DVEXLOR_INPLACE_ROOT=$(abspath $(ASAN_ROOT))
	$(VENV)/bin/cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(VENV)/bin/cmake -S . -B $(GREENLET_ASAN_BUILD) -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) \
	  -DPython_EXECUTABLE=$(abspath $(PY)) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXLOR_SANITIZE=ON \
	  -DVEXLOR_SANITIZE_STACK=OFF -DVEXLOR_INPLACE_ROOT=$(abspath $(GREENLET_ASAN_ROOT))
	$(VENV)/bin/cmake --build $(GREENLET_ASAN_BUILD) -j $(JOBS) --target term_lexicon table_scout blueprint skill_fetcher
	ASAN_OPTIONS=detect_leaks=0 LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libubsan.so)" \
	  VEXLOR_GREENLET_PYTHONPATH=$(abspath $(GREENLET_ASAN_ROOT)) \
	  PYTHONPATH=$(ASAN_ROOT) tools/pytest-leakcheck $(PY) tests -p no:cacheprovider

wheel: $(TOOLS_STAMP)
	$(PY) -m pip wheel --no-build-isolation --no-deps -w dist .

bench: build
	PYTHONPATH=src $(PY) bench/plan_latency.py
	PYTHONPATH=src $(PY) bench/contract_latency.py
	PYTHONPATH=src $(PY) bench/reading_growth.py
	PYTHONPATH=src $(PY) bench/negation_stretches.py
	PYTHONPATH=src $(PY) bench/call_overhead.py
	PYTHONPATH=src $(PY) bench/install_replace.py

# No state of ours may outlive or cross a call: a thread-local object is left
# behind by a greenlet switch and crosses calls on one thread.
check-state:
	@if grep -rn --include='*.cpp' --include='*.hpp' --include='*.h' -w thread_local native; then \
	  echo "thread_local under native/: give that state to the call that owns it"; exit 1; fi

# Every C API function the built modules import either parks a thread that
# the interpreter's finalization ends, or can run no host code.
check-parking: build
	$(PY) tools/check_parking.py src

clean:
	rm -rf build dist
	find src -name '*.so' -delete
