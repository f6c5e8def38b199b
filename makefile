# For tools that build an engine with `make [-j] EXE=<path> [CXX=<compiler>]` (an OpenBench
# worker runs `make -j EXE=<name> CXX=<compiler>` here, with a name relative to this
# directory). CMake is the one build description: this file only configures a Release build
# without the tests, builds the engine and copies it to $(EXE).
#   make [EXE=path] [CXX=compiler] [JOBS=n]    the engine, at $(EXE) (default: quarvint here)
#   make clean                                 removes $(EXE) and the build directories

ROOT := $(patsubst %/,%,$(dir $(abspath $(lastword $(MAKEFILE_LIST)))))
EXE ?= $(ROOT)/quarvint
# Parallel compilations, at most 6: the tools that call this may share the machine.
JOBS ?= $(shell n=$$(nproc 2>/dev/null || echo 2); [ "$$n" -gt 6 ] && n=6; echo $$n)

# One build directory per compiler, so that a different CXX gets a build of its own instead
# of reusing objects made by another compiler.
empty :=
space := $(empty) $(empty)
BUILD_ROOT := $(ROOT)/build-make
BUILD_DIR := $(BUILD_ROOT)/$(subst /,_,$(subst $(space),_,$(CXX)))

# Variables given on this command line (EXE, CXX) must not reach the makefiles CMake generates.
MAKEOVERRIDES :=

.PHONY: all clean
all:
	cmake -S "$(ROOT)" -B "$(BUILD_DIR)" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
		-DCMAKE_CXX_COMPILER="$(CXX)"
	cmake --build "$(BUILD_DIR)" --target quarvint -j$(JOBS)
	cp -f "$(BUILD_DIR)/quarvint" "$(EXE)"

clean:
	rm -rf "$(BUILD_ROOT)"
	rm -f "$(EXE)"
