"""What the tests' and benchmarks' Python and Node.js peers rest on.

    check_test_peers.py modules <checkout>
        Every module that the tests' and benchmarks' Python imports is provided
        by a Debian package that a list of setup/apt names: the scripts they
        run (and the project's modules those import), and the Python they pass
        inline (`-c "import ..."`, a script they write out). Each module is
        looked up by the Python running this check, Debian's, which is the one
        the tests run (OB_PYTHON), and dpkg names the package of its file.
    check_test_peers.py interpreters <checkout>
        No test or benchmark starts python3 or node by name, which is whatever
        comes first on PATH, or names an interpreter's place itself: each goes
        through OB_PYTHON, OB_NPM_SETS and OB_NPM_SET_NODE, which only
        cmake/OBBuild.cmake names.

Test code is every file below a folder named tests, testsupport or bench;
comments are left out, so a comment may say how a fixture was made by hand.
The scripts the tests run are the .py files their code names; the scripts
that make fixtures and oracles by hand are not among them. Prints what it
found, then every fault; exits 1 on a fault.
"""

import ast
import importlib.util
import os
import re
import subprocess
import sys

TEST_FOLDERS = {"tests", "testsupport", "bench"}
LEFT_OUT = {"build", ".git", "node_modules"}
# The one place that names the interpreters.
NAMING_PLACE = "cmake/OBBuild.cmake"
# The interpreter's own packages (its binary, its standard library), which
# come with the `python3` package the lists name.
INTERPRETER_PACKAGE = re.compile(r"^(lib)?python3(\.\d+)?(-minimal|-stdlib)?$")


def files_below(root):
    for folder, folders, names in os.walk(root):
        folders[:] = sorted(f for f in folders if f not in LEFT_OUT)
        for name in sorted(names):
            yield os.path.relpath(os.path.join(folder, name), root)


def is_test_code(path):
    return bool(TEST_FOLDERS & set(path.split(os.sep)[:-1]))


def read(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        return f.read()


# --- Code without its comments -------------------------------------------------

ESCAPES = {"n": "\n", "t": "\t", "\\": "\\", '"': '"', "'": "'", "0": "\0", "r": "\r"}


def cpp_parts(text):
    """C or C++ text as (code, literals): the code with comments and string
    contents left out (each literal a "" in its place), and the contents of
    the string literals, adjacent ones joined, each with the code before it."""
    code, literals = [], []
    current = None  # [content, code before] of the literal being joined
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
            code.append(" ")
        elif c == '"' or (c == "R" and text.startswith('R"', i) and (i == 0 or not text[i - 1].isalnum())):
            if c == "R":
                open_end = text.find("(", i + 2)
                delimiter = ")" + text[i + 2:open_end] + '"'
                close = text.find(delimiter, open_end)
                close = n if close < 0 else close
                content = text[open_end + 1:close]
                i = close + len(delimiter)
            else:
                j, content = i + 1, []
                while j < n and text[j] != '"':
                    if text[j] == "\\" and j + 1 < n:
                        content.append(ESCAPES.get(text[j + 1], text[j + 1]))
                        j += 2
                    else:
                        content.append(text[j])
                        j += 1
                content = "".join(content)
                i = j + 1
            before = "".join(code)
            if current is not None and not before[len(current[2]):].strip():
                current[0] += content
            else:
                current = [content, before, before]
                literals.append(current)
            current[2] = before
            code.append('""')
        elif c == "'" and re.search(r"(?:^|[^\w])(?:u8|[uUL])?$", text[max(0, i - 3):i]):
            # A character literal (a quote after a number is a digit separator).
            end = i + 1
            while end < n and text[end] != "'":
                end += 2 if text[end] == "\\" else 1
            code.append("' '")
            i = end + 1
        else:
            code.append(c)
            i += 1
    return "".join(code), [(content, before) for content, before, _ in literals]


def cmake_code(text):
    """CMake or shell text without its # comments (a # inside quotes stays)."""
    out = []
    quote = None
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if quote:
            if c == "\\" and i + 1 < n:
                out.append(text[i:i + 2])
                i += 2
                continue
            if c == quote:
                quote = None
        elif c in "\"'":
            quote = c
        elif c == "#" and (i == 0 or text[i - 1] in " \t\n;("):
            i = text.find("\n", i)
            i = n if i < 0 else i
            continue
        out.append(c)
        i += 1
    return "".join(out)


def code_of(root, path):
    """The code of a test file and its string literals; None for other files."""
    text = read(root, path)
    if path.endswith((".cpp", ".h", ".hpp", ".c", ".cc")):
        return cpp_parts(text)
    if os.path.basename(path) == "CMakeLists.txt" or path.endswith((".cmake", ".sh")):
        return cmake_code(text), []
    return None


# --- Which Python the tests run --------------------------------------------------

SCRIPT_NAME = re.compile(r"[\w${}./-]*?[\w-]+\.py\b")
INLINE_IMPORT = re.compile(
    r"(?:^|[\n;]|-c\s+[\"']?)[ \t]*(?:import[ \t]+([A-Za-z_][\w.]*(?:[ \t]+as[ \t]+\w+)?"
    r"(?:[ \t]*,[ \t]*[A-Za-z_][\w.]*(?:[ \t]+as[ \t]+\w+)?)*)|from[ \t]+([A-Za-z_][\w.]*)[ \t]+import\b)")


def scripts_named(root, path, code, literals, all_scripts):
    """The checkout's .py files that a test file's code names."""
    folder = os.path.dirname(path)
    top = path.split(os.sep)[0]
    found = set()
    for text in [code] + [content for content, _ in literals]:
        for token in SCRIPT_NAME.findall(text):
            tail = token.rsplit("}", 1)[-1].lstrip("/")
            candidates = [os.path.normpath(os.path.join(folder, tail)), os.path.normpath(tail)]
            hits = [c for c in candidates if c in all_scripts]
            if not hits:
                name = os.path.basename(tail)
                hits = [s for s in all_scripts if os.path.basename(s) == name and s.split(os.sep)[0] == top]
            found.update(hits)
    return found


def script_imports(root, path):
    """The top-level modules the script imports, and the project's own
    modules beside it that it imports (as paths)."""
    tree = ast.parse(read(root, path), path)
    modules, local = set(), set()
    folder = os.path.dirname(path)
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            names = [alias.name for alias in node.names]
        elif isinstance(node, ast.ImportFrom) and node.level == 0 and node.module:
            names = [node.module]
        else:
            continue
        for name in names:
            top = name.split(".")[0]
            beside = os.path.join(folder, top + ".py")
            if os.path.isfile(os.path.join(root, beside)):
                local.add(beside)
            elif os.path.isfile(os.path.join(root, folder, top, "__init__.py")):
                local.add(os.path.join(folder, top, "__init__.py"))
            elif top != "__future__":
                modules.add(top)
    return modules, local


def inline_imports(literals):
    modules = set()
    for content, _ in literals:
        for match in INLINE_IMPORT.finditer(content):
            if match.group(1):
                for item in match.group(1).split(","):
                    modules.add(item.split()[0].split(".")[0])
            else:
                modules.add(match.group(2).split(".")[0])
    return modules


def is_build_file(path):
    return os.path.basename(path) == "CMakeLists.txt" or path.endswith(".cmake")


def shell_scripts_run_by_tests(root, paths):
    """The names of the shell scripts that test commands run; the others (the
    makers of fixtures) are run by hand."""
    names = set()
    for path in paths:
        if is_build_file(path):
            names.update(os.path.basename(t) for t in re.findall(r"[\w./-]+\.sh\b", cmake_code(read(root, path))))
    return names


def python_of_the_tests(root):
    """({module: the places that import it}, the scripts the tests run)."""
    paths = list(files_below(root))
    all_scripts = {p for p in paths if p.endswith(".py")}
    run_by_tests = shell_scripts_run_by_tests(root, paths)
    users = {}
    scripts = set()
    for path in paths:
        if not is_test_code(path) or (path.endswith(".sh") and os.path.basename(path) not in run_by_tests):
            continue
        parts = code_of(root, path)
        if parts is None:
            continue
        code, literals = parts
        scripts |= scripts_named(root, path, code, literals, all_scripts)
        if "OB_PYTHON" in code:
            for module in inline_imports(literals):
                users.setdefault(module, set()).add(path + " (inline)")
    queue, seen = sorted(scripts), set()
    while queue:
        script = queue.pop()
        if script in seen:
            continue
        seen.add(script)
        modules, local = script_imports(root, script)
        for module in modules:
            users.setdefault(module, set()).add(script)
        queue.extend(sorted(local - seen))
    return users, seen


# --- Which package provides a module -------------------------------------------------

def listed_packages(root):
    packages = {}
    for group in ("run", "test"):
        folder = os.path.join(root, "setup", "apt", group)
        for name in sorted(os.listdir(folder)):
            if name.endswith(".txt"):
                for line in read(root, os.path.join("setup", "apt", group, name)).splitlines():
                    for package in line.split("#", 1)[0].split():
                        packages.setdefault(package, os.path.join("setup", "apt", group, name))
    return packages


def module_file(module):
    """Where this Python finds the module: a path, "built-in", or None."""
    try:
        spec = importlib.util.find_spec(module)
    except (ImportError, ValueError):
        return None
    if spec is None:
        return None
    if spec.origin in ("built-in", "frozen") or (spec.origin is None and not spec.submodule_search_locations):
        return "built-in"
    path = spec.origin if spec.origin and spec.has_location else list(spec.submodule_search_locations)[0]
    return os.path.realpath(path)


def packages_of(paths):
    """{path: [Debian packages dpkg says installed it]}."""
    if not paths:
        return {}
    ran = subprocess.run(["dpkg", "-S"] + sorted(paths), capture_output=True, text=True,
                         env=dict(os.environ, LC_ALL="C"))
    owners = {}
    for line in ran.stdout.splitlines():
        if line.startswith("diversion ") or ": " not in line:
            continue
        names, path = line.split(": ", 1)
        owners.setdefault(path, []).extend(n.strip().split(":")[0] for n in names.split(","))
    return owners


def check_modules(root):
    users, scripts = python_of_the_tests(root)
    listed = listed_packages(root)
    print(f"{len(scripts)} scripts run by tests and benchmarks, and the Python they pass inline, import "
          f"{len(users)} modules, found by {sys.executable}:")
    for script in sorted(scripts):
        print(f"  {script}")
    if not scripts or not users:
        return [f"found no Python that the tests run under {root}: the check looks in the wrong place"]
    files = {module: module_file(module) for module in users}
    owners = packages_of({path for path in files.values() if path and path != "built-in"})
    faults = []
    for module in sorted(users):
        where = ", ".join(sorted(users[module]))
        path = files[module]
        if path is None:
            faults.append(f"{module} (imported by {where}) is not installed for {sys.executable}: the Debian package "
                          f"that provides it belongs in a list of setup/apt")
            continue
        packages = ["python3"] if path == "built-in" else owners.get(path, [])
        if not packages:
            faults.append(f"{module} (imported by {where}) comes from {path}, which no Debian package installed: "
                          f"the tests must find it in a package that a list of setup/apt names")
            continue
        names = [p for p in packages if p in listed or (INTERPRETER_PACKAGE.match(p) and "python3" in listed)]
        if names:
            print(f"  {module}: {names[0]} ({listed.get(names[0], 'with python3, ' + listed.get('python3', ''))})")
        else:
            faults.append(f"{module} (imported by {where}) comes from the Debian package {' or '.join(packages)}, "
                          f"which no list of setup/apt names")
    return faults


# --- How the tests start their interpreters ----------------------------------------

NAMED_PLACE = re.compile(r"/usr/bin/python3?\b|/usr(?:/local)?/bin/node(?:js)?\b|node_modules/\.bin/node\b|"
                         r"/bin/node\b")
PYTHON_BY_NAME = re.compile(r"(?<![\w./$-])python3(?![\w.-])")
NODE_BY_NAME = re.compile(r"(?<![\w./$-])node(?![\w.:-])")
# A shell command's first word.
SHELL_COMMAND = r"(?:^|[|;&(`]|\bexec|\bthen|\bdo|\belse)\s*"
# The code before a string that is the program of a process or a command line.
STARTS = re.compile(r"(?:\b(?:start|startDetached|popen|system|exec\w*|run\w*)\s*\(|\{)\s*"
                    r"(?:u8|u|L|QStringLiteral\s*\(|QString\s*\(|std::string\s*\()?\s*$")


def programs_started(tree):
    """The programs (or shell command lines) a script's subprocess and os
    calls start, where the code names them as text."""
    for node in ast.walk(tree):
        if not isinstance(node, ast.Call) or not node.args or not isinstance(node.func, ast.Attribute):
            continue
        owner = node.func.value.id if isinstance(node.func.value, ast.Name) else ""
        if (owner, node.func.attr) not in {("subprocess", "run"), ("subprocess", "Popen"), ("subprocess", "call"),
                                           ("subprocess", "check_call"), ("subprocess", "check_output"),
                                           ("os", "system"), ("os", "popen"), ("os", "execvp"), ("os", "execlp")}:
            continue
        first = node.args[0]
        if isinstance(first, (ast.List, ast.Tuple)) and first.elts:
            first = first.elts[0]
        if isinstance(first, ast.Constant) and isinstance(first.value, str):
            yield first.value


def check_interpreters(root):
    paths = list(files_below(root))
    run_by_tests = shell_scripts_run_by_tests(root, paths)
    _, scripts = python_of_the_tests(root)
    faults, checked = [], 0
    for path in paths:
        shell = path.endswith(".sh") and os.path.basename(path) in run_by_tests
        cpp = is_test_code(path) and path.endswith((".cpp", ".h", ".hpp", ".c", ".cc"))
        if path == NAMING_PLACE or not (is_build_file(path) or shell or cpp):
            continue
        checked += 1
        code, literals = code_of(root, path)
        for text in [code] + [content for content, _ in literals]:
            for match in NAMED_PLACE.finditer(text):
                instead = "OB_PYTHON" if "python" in match.group(0) else "OB_NPM_SET_NODE of an npm set's folder"
                faults.append(f"{path}: names {match.group(0)} itself; use {instead} ({NAMING_PLACE})")
        if cpp:
            for content, before in literals:
                if PYTHON_BY_NAME.search(content):
                    faults.append(f"{path}: starts python3 by name (\"{content.strip()[:60]}\"), the first on PATH; "
                                  f"use OB_PYTHON")
                if re.match(r"node(\s|$)", content) and STARTS.search(before[-80:]):
                    faults.append(f"{path}: starts node by name (\"{content.strip()[:60]}\"), the first on PATH; "
                                  f"use OB_NPM_SET_NODE of an npm set's folder")
            continue
        node = re.compile(SHELL_COMMAND + NODE_BY_NAME.pattern) if shell else NODE_BY_NAME
        for line in code.splitlines():
            if PYTHON_BY_NAME.search(line):
                faults.append(f"{path}: starts python3 by name ({line.strip()[:70]}), the first on PATH; "
                              f"use ${{OB_PYTHON}}")
            if node.search(line):
                faults.append(f"{path}: starts node by name ({line.strip()[:70]}), the first on PATH; "
                              f"use ${{OB_NPM_SETS}}/<set>/${{OB_NPM_SET_NODE}}")
    # The scripts the tests run start their own children through the same ones.
    for script in sorted(scripts):
        checked += 1
        for program in programs_started(ast.parse(read(root, script), script)):
            if re.match(r"(python3?|node)(\s|$)", program):
                faults.append(f"{script}: starts {program.split()[0]} by name; use sys.executable, or the "
                              f"Node.js of an npm set")
    print(f"{checked} build files, test sources and test scripts read")
    return faults


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("modules", "interpreters"):
        print(__doc__)
        return 2
    root = os.path.abspath(sys.argv[2])
    faults = check_modules(root) if sys.argv[1] == "modules" else check_interpreters(root)
    for fault in dict.fromkeys(faults):
        print("FAULT: " + fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
