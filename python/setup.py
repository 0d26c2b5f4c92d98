"""Builds the package with the library inside: CMake builds libGetIndexofY16
and the stack loop from this checkout, and both go into the package folder,
so the wheel is tagged for this platform (any Python 3 there: ctypes only)."""
import os
import shutil
import subprocess

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))

try:
    from setuptools.command.bdist_wheel import bdist_wheel  # setuptools 70.1 and later
except ImportError:
    try:
        from wheel.bdist_wheel import bdist_wheel
    except ImportError:
        # Said here: setuptools itself would only say "invalid command 'bdist_wheel'".
        raise SystemExit("y16index: building the package needs the 'wheel' package, which this "
                         "Python lacks (Debian: apt-get install python3-wheel and use "
                         "/usr/bin/python3)") from None


class WithNativeLibraries(Distribution):
    """Native files inside: installed to the platform's site-packages and
    packed in a platform wheel."""

    def has_ext_modules(self):
        return True


class PlatformWheel(bdist_wheel):
    """A wheel for this platform but any Python 3: the native libraries are
    loaded with ctypes, so no Python ABI is involved."""

    def get_tag(self):
        return ("py3", "none", super().get_tag()[2])


class BuildWithLibrary(build_py):
    """The package's Python files, then the native files CMake builds beside them."""

    def run(self):
        super().run()
        build_temp = self.get_finalized_command("build").build_temp
        cmake_build = os.path.join(os.path.abspath(build_temp), "cmake")
        configure = ["cmake", "-S", HERE, "-B", cmake_build, "-DCMAKE_BUILD_TYPE=Release"]
        # Ninja where there is one, chosen once: a build folder keeps its generator.
        first = not os.path.exists(os.path.join(cmake_build, "CMakeCache.txt"))
        if first and shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        try:
            subprocess.run(configure, check=True)
            jobs = str(os.cpu_count() or 1)
            subprocess.run(["cmake", "--build", cmake_build, "--parallel", jobs], check=True)
        except FileNotFoundError:
            raise SystemExit("y16index: building the package needs CMake and a C++ compiler "
                             "(Debian: apt-get install cmake g++)") from None
        package = os.path.join(cmake_build, "package")
        target = os.path.join(self.build_lib, "y16index")
        for name in os.listdir(package):
            self.copy_file(os.path.join(package, name), os.path.join(target, name))


setup(distclass=WithNativeLibraries,
      cmdclass={"build_py": BuildWithLibrary, "bdist_wheel": PlatformWheel})
