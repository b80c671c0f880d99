#!/usr/bin/python3
"""Mutation runs: plants the slips a developer makes in the given sources, one at a
time, builds each such mutant in a scratch clone and runs the tests that cover the
source. A mutant that every test passes is a survivor: a slip the suite would let
through. See docs/development.md, "Mutation runs"."""

import argparse
import concurrent.futures
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass
from pathlib import Path

import clang.cindex as ci

# Which tests cover a source folder (ctest -R patterns), the longest prefix winning.
# The focused tests first: ctest stops at the first failure, and a mutant that a unit
# test kills costs no end-to-end run.
TEST_MAP = {
    'protocol/': ['tst_protocol', 'tst_requestparser'],
    'serial/NetworkModule': ['tst_loading', 'tst_network'],
    'serial/PortInfo': ['tst_serial', 'tst_network', 'tst_form1'],
    # The CLI is the one user of some of the core's answers (a kept speed, --map's check).
    'serial/': ['tst_serial', 'tst_network', 'tst_netwindow', 'tst_cli'],
    'network/': ['tst_telnetcodec', 'tst_network', 'tst_netwindow', 'tst_cli'],
    'network/TelnetCodec': ['tst_telnetcodec', 'tst_network', 'tst_sim7316'],
    'tools/cli/CliLanguage': ['tst_clilanguage', 'tst_cli'],
    'tools/cli/': ['tst_cli', 'tst_clilanguage', 'tst_commission', 'cli_translations'],
    'tools/sim7316/': ['tst_requestparser', 'tst_devicemodel', 'tst_telnetsession', 'tst_sim7316', 'tst_network'],
    'tools/sim7316/PtyClients': ['tst_ptyclients', 'tst_sim7316'],
    # What the three programs do alike at their start.
    'tools/common/': ['tst_localenotice', 'tst_sim7316', 'tst_form1', 'tst_clilanguage'],
    'app/': ['tst_form1', 'tst_boxes', 'tst_endtoend', 'tst_netwindow'],
    # The window program's start: its display, its lock and its command line.
    'app/DisplayKey': ['tst_displaykey', 'tst_twocopies'],
    'app/SingleWindow': ['tst_twocopies'],
    'app/main': ['tst_twocopies', 'tst_form1'],
    'app/WindowCommandLine': ['tst_form1', 'tst_twocopies'],
}
# Test sources, benchmarks and fuzz targets are not mutated: only the product's code.
MUTABLE_DIRS = ('protocol/', 'serial/', 'network/', 'app/', 'tools/')
EQUIVALENTS = 'tests/mutation-equivalents.txt'

# Lines whose slips no test should be asked to notice: logging and assertions.
SKIPPED_LINE = re.compile(r'\b(qDebug|qInfo|qWarning|qCritical|qFatal|Q_ASSERT\w*|Q_UNUSED|assert|static_assert)\b')
# Calls whose omission only costs time or memory.
EQUIVALENT_CALLS = {'reserve', 'squeeze', 'shrink_to_fit'}

OPERATORS = {
    '<': ['<=', '>='], '<=': ['<', '>'], '>': ['>=', '<='], '>=': ['>', '<'],
    '==': ['!='], '!=': ['=='], '&&': ['||'], '||': ['&&'],
    '+': ['-'], '-': ['+'], '*': ['/'], '/': ['*'], '%': ['*'],
    '&': ['|'], '|': ['&'], '^': ['&'], '<<': ['>>'], '>>': ['<<'],
}
COMPOUND = {'+=': ['-='], '-=': ['+='], '*=': ['/='], '/=': ['*='], '|=': ['&='], '&=': ['|='],
            '<<=': ['>>='], '>>=': ['<<=']}
STATEMENT_HOLDERS = {ci.CursorKind.COMPOUND_STMT, ci.CursorKind.IF_STMT, ci.CursorKind.FOR_STMT,
                     ci.CursorKind.CXX_FOR_RANGE_STMT, ci.CursorKind.WHILE_STMT}
INTEGER_TYPES = {getattr(ci.TypeKind, k) for k in (
    'CHAR_S', 'CHAR_U', 'SCHAR', 'UCHAR', 'SHORT', 'USHORT', 'INT', 'UINT', 'LONG', 'ULONG',
    'LONGLONG', 'ULONGLONG', 'CHAR16', 'CHAR32', 'WCHAR')}


def fail(message):
    print(f'mutate: {message}', file=sys.stderr)
    sys.exit(2)


def git(*args, cwd=None, check=True):
    return subprocess.run(['git', *args], cwd=cwd, check=check, text=True,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout


def normalized(text):
    return ' '.join(text.split())


@dataclass
class Mutant:
    path: str          # relative to the repository
    line: int          # first line changed
    start: int         # byte offsets of the replaced text
    end: int
    replacement: str
    kind: str
    last: int = 0      # last line changed
    before: str = ''   # the changed lines, whitespace folded, as shown and as matched
    after: str = ''

    def describe(self):
        return f'{self.path}:{self.line}: {self.kind}\n    - {self.before}\n    + {self.after}'


# --- finding the mutants -------------------------------------------------------------

class MutantFinder:
    """Walks one source's AST and lists the mutants on its own lines."""

    def __init__(self, root, path, source):
        self.root = root
        self.path = path
        self.source = source
        self.abspath = str((root / path).resolve())
        self.mutants = []
        self.seen = set()

    def text(self, extent):
        return self.source[extent.start.offset:extent.end.offset].decode('utf-8', 'replace')

    def own(self, extent):
        """Whether the extent lies in this file, written out, not produced by a macro."""
        f = extent.start.file
        return (f is not None and os.path.realpath(f.name) == self.abspath
                and extent.end.file is not None and extent.start.offset < extent.end.offset)

    def add(self, start, end, replacement, kind, expected=None):
        original = self.source[start:end].decode('utf-8', 'replace')
        if expected is not None and original != expected:
            return  # a macro's expansion, not what the file says there
        if (start, end, replacement) in self.seen:
            return
        line_start = self.source.rfind(b'\n', 0, start) + 1
        line_end = self.source.find(b'\n', end)
        line_end = len(self.source) if line_end < 0 else line_end
        before = self.source[line_start:line_end].decode('utf-8', 'replace')
        if SKIPPED_LINE.search(before) or before.lstrip().startswith('//'):
            return
        after = (self.source[line_start:start] + replacement.encode() + self.source[end:line_end]).decode(
            'utf-8', 'replace')
        self.seen.add((start, end, replacement))
        line = self.source.count(b'\n', 0, start) + 1
        self.mutants.append(Mutant(self.path, line, start, end, replacement, kind,
                                   line + self.source.count(b'\n', start, end), normalized(before),
                                   normalized(after)))

    @staticmethod
    def enumerator_value(expression):
        while expression.kind == ci.CursorKind.UNEXPOSED_EXPR and len(list(expression.get_children())) == 1:
            expression = next(expression.get_children())
        referenced = expression.referenced if expression.kind == ci.CursorKind.DECL_REF_EXPR else None
        return referenced.enum_value if referenced is not None and referenced.kind == ci.CursorKind.ENUM_CONSTANT_DECL else None

    def operator_token(self, cursor, children):
        """The operator of a binary expression: the token between its operands."""
        lhs, rhs = children[0].extent, children[-1].extent
        for token in cursor.get_tokens():
            offset = token.extent.start.offset
            if lhs.end.offset <= offset < rhs.start.offset and token.kind == ci.TokenKind.PUNCTUATION:
                return token
        return None

    def walk(self, cursor, function_type=None):
        for child in cursor.get_children():
            if not self.own(child.extent):
                # A declaration in a header, or code a macro wrote: only its children in
                # this file count (a lambda in a macro's argument is still ours).
                if child.location.file is not None and os.path.realpath(child.location.file.name) != self.abspath:
                    continue
            kind = child.kind
            if kind == ci.CursorKind.CALL_EXPR and child.spelling in EQUIVALENT_CALLS:
                continue  # nor what its arguments compute
            result = function_type
            if kind in (ci.CursorKind.FUNCTION_DECL, ci.CursorKind.CXX_METHOD, ci.CursorKind.FUNCTION_TEMPLATE,
                        ci.CursorKind.CONVERSION_FUNCTION):
                result = child.result_type
            elif kind == ci.CursorKind.LAMBDA_EXPR:
                result = None  # its return type is not written; returns in it are left alone
            elif kind in (ci.CursorKind.CONSTRUCTOR, ci.CursorKind.DESTRUCTOR):
                result = None
            if self.own(child.extent):
                self.visit(child, cursor, function_type)
            self.walk(child, result)

    def visit(self, cursor, parent, function_type):
        kind = cursor.kind
        ext = cursor.extent
        if kind in (ci.CursorKind.BINARY_OPERATOR, ci.CursorKind.COMPOUND_ASSIGNMENT_OPERATOR):
            children = list(cursor.get_children())
            if len(children) == 2:
                token = self.operator_token(cursor, children)
                table = OPERATORS if kind == ci.CursorKind.BINARY_OPERATOR else COMPOUND
                if token is not None and token.spelling in table:
                    for other in table[token.spelling]:
                        self.add(token.extent.start.offset, token.extent.end.offset, other,
                                 f'`{token.spelling}` -> `{other}`', token.spelling)
        elif kind == ci.CursorKind.UNARY_OPERATOR:
            tokens = list(cursor.get_tokens())
            if tokens and tokens[0].spelling == '!':
                t = tokens[0].extent
                self.add(t.start.offset, t.end.offset, '', '`!` removed', '!')
            elif tokens and tokens[0].spelling in ('++', '--') or tokens and tokens[-1].spelling in ('++', '--'):
                t = tokens[0] if tokens[0].spelling in ('++', '--') else tokens[-1]
                other = '--' if t.spelling == '++' else '++'
                self.add(t.extent.start.offset, t.extent.end.offset, other, f'`{t.spelling}` -> `{other}`',
                         t.spelling)
        elif kind == ci.CursorKind.INTEGER_LITERAL:
            spelling = self.text(ext)
            m = re.fullmatch(r'(0[xX][0-9a-fA-F\']+|0[bB][01\']+|[0-9\']+)([uUlLzZ]*)', spelling)
            if m and parent.kind != ci.CursorKind.TEMPLATE_NON_TYPE_PARAMETER:
                digits = m.group(1).replace("'", '')
                value = int(digits, 0) if not re.fullmatch(r'0[0-7]+', digits) else int(digits, 8)
                hexa = digits[:2].lower() == '0x'
                for delta in (1, -1):
                    new = value + delta
                    if new < 0:
                        continue
                    if hexa:
                        upper = digits[2:] != digits[2:].lower()
                        written = digits[:2] + format(new, 'X' if upper else 'x') + m.group(2)
                    else:
                        written = str(new) + m.group(2)
                    self.add(ext.start.offset, ext.end.offset, written, f'`{spelling}` -> `{written}`', spelling)
        elif kind == ci.CursorKind.CXX_BOOL_LITERAL_EXPR:
            spelling = self.text(ext)
            if spelling in ('true', 'false'):
                other = 'false' if spelling == 'true' else 'true'
                self.add(ext.start.offset, ext.end.offset, other, f'`{spelling}` -> `{other}`', spelling)
        elif kind in STATEMENT_HOLDERS:
            statements = list(cursor.get_children())
            # A block's statements; a loop's body (its last child); an if's branches.
            if kind == ci.CursorKind.IF_STMT:
                statements = statements[1:]
            elif kind != ci.CursorKind.COMPOUND_STMT:
                statements = statements[-1:]
            for statement in statements:
                call = statement
                while call.kind == ci.CursorKind.UNEXPOSED_EXPR:
                    inner = list(call.get_children())
                    if len(inner) != 1:
                        break
                    call = inner[0]
                if call.kind == ci.CursorKind.CALL_EXPR and self.own(statement.extent):
                    name = call.spelling
                    if name and name not in EQUIVALENT_CALLS:
                        self.add(statement.extent.start.offset, statement.extent.end.offset, 'static_cast<void>(0)',
                                 f'call to `{name}` dropped')
        elif kind == ci.CursorKind.RETURN_STMT and function_type is not None:
            children = list(cursor.get_children())
            if len(children) != 1:
                return
            value = children[0]
            if not self.own(value.extent):
                return
            text = self.text(value.extent)
            canonical = function_type.get_canonical().kind
            if canonical == ci.TypeKind.BOOL:
                if text not in ('true', 'false'):  # a literal is flipped as a literal
                    self.add(value.extent.start.offset, value.extent.end.offset, f'!({text})',
                             'returned value negated', text)
            elif canonical in INTEGER_TYPES:
                if value.kind != ci.CursorKind.INTEGER_LITERAL:
                    self.add(value.extent.start.offset, value.extent.end.offset, f'({text}) + 1',
                             'returned value + 1', text)
            elif canonical == ci.TypeKind.POINTER:
                if text != 'nullptr':
                    self.add(value.extent.start.offset, value.extent.end.offset, 'nullptr',
                             'nullptr returned', text)
            elif canonical in (ci.TypeKind.RECORD, ci.TypeKind.ELABORATED, ci.TypeKind.ENUM):
                if canonical == ci.TypeKind.ENUM and self.enumerator_value(value) == 0:
                    return  # {} is that very enumerator
                # A smart pointer or an optional made of nullptr is already the default.
                if text not in ('{}', 'std::nullopt', 'nullopt', 'nullptr'):
                    self.add(value.extent.start.offset, value.extent.end.offset, '{}',
                             'default value returned', text)


def compile_args(build, path, root):
    """The compiler's arguments for a source (a header borrows those of its .cpp)."""
    database = ci.CompilationDatabase.fromDirectory(str(build))
    unit = path if path.suffix == '.cpp' else path.with_suffix('.cpp')
    commands = database.getCompileCommands(str(root / unit))
    if not commands:
        return None, None
    # Without the compiler, the output and the source itself: libclang is given the file.
    args, skip = [], False
    for a in list(commands[0].arguments)[1:]:
        if skip:
            skip = False
        elif a == '-o':
            skip = True
        elif a not in ('-c', '--') and not a.endswith(str(unit)):
            args.append(a)
    return str(root / unit), args


def resource_args():
    """libclang needs the compiler's own headers (stddef.h and so on)."""
    result = subprocess.run(['clang', '-print-resource-dir'], text=True, capture_output=True)
    if result.returncode == 0 and result.stdout.strip():
        return ['-resource-dir', result.stdout.strip()]
    for candidate in sorted(Path('/usr/lib').glob('llvm-*/lib/clang/*')):
        return ['-resource-dir', str(candidate)]
    return []


def find_mutants(root, build, path):
    unit, args = compile_args(build, path, root)
    if unit is None:
        print(f'mutate: {path}: no compile command in {build} (not part of the build?), skipped', file=sys.stderr)
        return []
    index = ci.Index.create()
    tu = index.parse(unit, args=args + resource_args(),
                     options=ci.TranslationUnit.PARSE_INCOMPLETE)
    errors = [d for d in tu.diagnostics if d.severity >= ci.Diagnostic.Error]
    if errors:
        print(f'mutate: {path}: libclang saw {len(errors)} errors (first: {errors[0].spelling}); '
              'mutants may be missing', file=sys.stderr)
    finder = MutantFinder(root, str(path), (root / path).read_bytes())
    finder.walk(tu.cursor)
    finder.mutants.sort(key=lambda m: (m.start, m.end, m.replacement))
    return finder.mutants


# --- equivalents ---------------------------------------------------------------------

def read_equivalents(root):
    """Records of 'file:', 'from:', 'to:', 'why:' lines, separated by blank lines."""
    path = root / EQUIVALENTS
    known = {}
    if not path.exists():
        return known
    record = {}
    lines = path.read_text(encoding='utf-8').splitlines() + ['']
    for number, line in enumerate(lines, 1):
        if line.startswith('#'):
            continue
        if not line.strip():
            if record:
                missing = {'file', 'from', 'to', 'why'} - record.keys()
                if missing:
                    fail(f'{EQUIVALENTS}:{number}: record without {", ".join(sorted(missing))}')
                known[(record['file'], normalized(record['from']), normalized(record['to']))] = record['why']
            record = {}
            continue
        key, sep, value = line.partition(':')
        if not sep or key.strip() not in ('file', 'from', 'to', 'why'):
            fail(f'{EQUIVALENTS}:{number}: expected "file:", "from:", "to:" or "why:"')
        record[key.strip()] = value.strip()
    return known


# --- the scratch clone and its builds ------------------------------------------------

class Runner:
    """Owns the scratch directory, the child processes, and their end."""

    def __init__(self, keep):
        self.dir = Path(tempfile.mkdtemp(prefix='mutate-'))
        self.keep = keep
        self.children = set()
        self.lock = threading.Lock()
        self.stopping = False

    def run(self, args, cwd=None, timeout=None, env=None):
        """Runs a command in its own process group; returns (exit code or None on timeout, output)."""
        if self.stopping:
            raise KeyboardInterrupt
        process = subprocess.Popen(args, cwd=cwd, env=env, text=True, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        with self.lock:
            self.children.add(process)
        try:
            output, _ = process.communicate(timeout=timeout)
            return process.returncode, output
        except subprocess.TimeoutExpired:
            self.kill(process)
            output, _ = process.communicate()
            return None, output
        finally:
            with self.lock:
                self.children.discard(process)

    @staticmethod
    def kill(process):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def stop(self):
        self.stopping = True
        with self.lock:
            for process in list(self.children):
                self.kill(process)

    def cleanup(self):
        if self.keep:
            print(f'mutate: scratch kept in {self.dir}')
        else:
            shutil.rmtree(self.dir, ignore_errors=True)


def make_clone(repo, destination):
    """A clone of HEAD with the working tree's uncommitted changes and new files."""
    subprocess.run(['git', 'clone', '--quiet', '--shared', '--no-checkout', str(repo), str(destination)], check=True)
    head = git('rev-parse', 'HEAD', cwd=repo).strip()
    git('checkout', '--quiet', '--detach', head, cwd=destination)
    diff = subprocess.run(['git', 'diff', '--binary', 'HEAD'], cwd=repo, check=True, capture_output=True).stdout
    if diff:
        subprocess.run(['git', 'apply', '--whitespace=nowarn'], cwd=destination, input=diff, check=True)
    for new in git('ls-files', '--others', '--exclude-standard', '-z', cwd=repo).split('\0'):
        if new:
            (destination / new).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(repo / new, destination / new)


def tests_for(path, override):
    if override:
        return override
    best = max((prefix for prefix in TEST_MAP if path.startswith(prefix)), key=len, default=None)
    return TEST_MAP[best] if best else None


def test_regex(tests):
    return '^(' + '|'.join(re.escape(t) for t in tests) + ')$'


class Slot:
    """One source clone and its build directory: one mutant at a time."""

    def __init__(self, runner, index, repo, jobs, targets):
        self.runner = runner
        self.src = runner.dir / f'src{index}'
        self.build = runner.dir / f'build{index}'
        self.jobs = jobs
        self.targets = targets
        make_clone(repo, self.src)

    def configure(self):
        generator = ['-G', 'Ninja'] if shutil.which('ninja') else []
        code, output = self.runner.run(['cmake', '-S', str(self.src), '-B', str(self.build), *generator,
                                        '-DCMAKE_EXPORT_COMPILE_COMMANDS=ON'])
        if code != 0:
            fail(f'configure failed in the scratch clone:\n{output}')

    def compile(self):
        return self.runner.run(['cmake', '--build', str(self.build), '-j', str(self.jobs), '--target', *self.targets])

    def test(self, tests, timeout):
        env = dict(os.environ, QT_QPA_PLATFORM='offscreen')
        return self.runner.run(['ctest', '--test-dir', str(self.build), '--stop-on-failure', '-R', test_regex(tests)],
                               timeout=timeout, env=env)


# --- choosing the files --------------------------------------------------------------

def find_base(repo, base):
    """The revision a change is compared with: named, or the first of these that differs from HEAD."""
    if base is not None:
        if not git('rev-parse', '--verify', '--quiet', base + '^{commit}', cwd=repo, check=False).strip():
            fail(f'--base {base}: no such revision')
        return base
    head = git('rev-parse', 'HEAD', cwd=repo).strip()
    tag = git('describe', '--tags', '--abbrev=0', cwd=repo, check=False).strip()
    for candidate in ('origin/main', tag, 'main', 'HEAD~1'):
        if candidate and git('rev-parse', '--verify', '--quiet', candidate + '^{commit}', cwd=repo, check=False).strip():
            fork = git('merge-base', 'HEAD', candidate, cwd=repo, check=False).strip()
            if fork and fork != head:
                return fork
    fail('no base to compare with (origin/main, a tag, main, HEAD~1): name FILEs or --base REV')


def changed_files(repo, base):
    """What differs from base in the working tree, new files included, as absolute paths."""
    files = git('diff', '--name-only', base, cwd=repo).split()
    files += git('ls-files', '--others', '--exclude-standard', cwd=repo).split()
    print(f'mutate: files changed since {git("rev-parse", "--short", base, cwd=repo).strip()}')
    return [str(repo / f) for f in files]


def changed_lines(repo, base, path):
    """The working tree's line numbers that differ from base in a file (all, for a new file)."""
    if not git('ls-files', str(path), cwd=repo).strip():
        return None
    lines = set()
    for hunk in re.finditer(r'^@@ -\S+ \+(\d+)(?:,(\d+))? @@', git('diff', '-U0', base, '--', str(path), cwd=repo),
                            re.M):
        first, count = int(hunk.group(1)), int(hunk.group(2) or 1)
        # Lines only removed: the lines on either side of the gap.
        lines.update(range(first, first + count) if count else (first, first + 1))
    return lines


def expand(repo, names):
    """Files and folders named, as the mutable C++ sources they hold."""
    result = []
    for name in names:
        path = (Path.cwd() / name).resolve()
        try:
            relative = path.relative_to(repo)
        except ValueError:
            fail(f'{name}: not in the repository')
        if path.is_dir():
            found = sorted(p.relative_to(repo) for p in path.rglob('*') if p.suffix in ('.cpp', '.h'))
        else:
            found = [relative]
        for f in found:
            text = str(f)
            if f.suffix in ('.cpp', '.h') and text.startswith(MUTABLE_DIRS) and (repo / f).exists():
                if f not in result:
                    result.append(f)
    return result


# --- the run -------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(
        prog='mutate.sh', description='Plants one slip at a time in the sources, builds each mutant in a scratch '
        'clone and runs the tests that cover the source; prints the mutants that every test passed.')
    parser.add_argument('files', nargs='*', metavar='FILE', help='sources or folders (default: those changed since --base)')
    parser.add_argument('--base', metavar='REV', help='compare with REV (default: the fork point from origin/main, '
                        'the last tag, main, or HEAD~1, the first that differs from HEAD)')
    parser.add_argument('--max-minutes', type=float, default=30, metavar='M', help='stop starting mutants after this (default 30)')
    parser.add_argument('--per-file', type=int, default=0, metavar='N',
                        help='a random sample of N mutants per file (default: all)')
    parser.add_argument('--seed', type=int, default=7316, help="the sample's seed (default 7316: the same sample each run)")
    parser.add_argument('--parallel', type=int, default=0, metavar='P',
                        help='mutants built and tested at once, each in its own clone (default: cores / 4, 1 to 4)')
    parser.add_argument('--changed-lines', action='store_true',
                        help='only mutants on the lines changed since the base (see --base)')
    parser.add_argument('--tests', metavar='NAME', action='append', help='run these ctest tests instead of the map')
    parser.add_argument('--list', action='store_true', help='only list the mutants')
    parser.add_argument('--keep', action='store_true', help='keep the scratch directory')
    parser.add_argument('-v', '--verbose', action='store_true', help='print every mutant as it ends')
    options = parser.parse_args()

    repo = Path(git('rev-parse', '--show-toplevel', cwd=Path(__file__).resolve().parent).strip())
    base = find_base(repo, options.base) if not options.files or options.changed_lines else None
    names = options.files or changed_files(repo, base)
    files = expand(repo, names)
    if not files:
        print('mutate: no product C++ source to mutate (tests, benchmarks and fuzz targets are left alone)')
        return 0
    unmapped = [f for f in files if tests_for(str(f), options.tests) is None]
    if unmapped:
        fail(f'no tests mapped for {", ".join(map(str, unmapped))}: add its folder to TEST_MAP in '
             'scripts/mutate.py or name --tests')

    cores = os.cpu_count() or 2
    parallel = options.parallel or max(1, min(4, cores // 4))
    jobs = max(1, cores // parallel)
    deadline = time.monotonic() + options.max_minutes * 60
    started = time.monotonic()
    runner = Runner(options.keep)

    def interrupted(signum, frame):
        raise KeyboardInterrupt
    # Ctrl-C too, explicitly: a shell starting this in the background would have it ignored.
    signal.signal(signal.SIGINT, interrupted)
    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGHUP, interrupted)

    try:
        all_tests = sorted({t for f in files for t in tests_for(str(f), options.tests)})
        print(f'mutate: {len(files)} files; tests: {", ".join(all_tests)}; scratch in {runner.dir}')
        # Test executables are targets of their own name; a test without one (a script) needs none.
        first = Slot(runner, 0, repo, jobs, [])
        first.configure()
        code, targets_text = runner.run(['cmake', '--build', str(first.build), '--target', 'help'])
        known_targets = set(re.findall(r'^(?:\.\.\. )?([\w.+-]+)(?::|$)', targets_text, re.M))
        targets = [t for t in all_tests if t in known_targets] or ['all']

        equivalents = read_equivalents(first.src)
        rng = random.Random(options.seed)

        def listed():
            mutants = []
            for f in files:
                found = find_mutants(first.src, first.build, f)
                if options.changed_lines:
                    lines = changed_lines(repo, base, f)
                    if lines is not None:
                        found = [m for m in found if lines.intersection(range(m.line, m.last + 1))]
                if options.per_file and len(found) > options.per_file:
                    found = sorted(rng.sample(found, options.per_file), key=lambda m: m.start)
                print(f'mutate: {f}: {len(found)} mutants')
                mutants += found
            return mutants

        if options.list:
            # Without a build the code that the build generates is missing: a few mutants may be too.
            for m in listed():
                print(m.describe())
            return 0

        print(f'mutate: building {", ".join(targets)} in {parallel} clones')
        first.targets = targets
        slots = [first] + [Slot(runner, i, repo, jobs, targets) for i in range(1, parallel)]
        for s in slots[1:]:
            s.configure()
        with concurrent.futures.ThreadPoolExecutor(parallel) as pool:
            builds = list(pool.map(lambda s: s.compile(), slots))
        for code, output in builds:
            if code != 0:
                fail(f'the unchanged tree does not build:\n{output[-4000:]}')
        mutants = listed()
        # The unchanged tree must pass, and tells how long the tests take.
        timeouts = {}
        for key in sorted({tuple(tests_for(str(f), options.tests)) for f in files}):
            begin = time.monotonic()
            code, output = first.test(list(key), None)
            if code != 0:
                fail(f'the unchanged tree fails {", ".join(key)}; a mutation run needs a passing suite:\n{output[-4000:]}')
            timeouts[key] = max(60.0, 3 * (time.monotonic() - begin) + 30)
        print(f'mutate: unchanged tree built and tested in {time.monotonic() - started:.0f} s; '
              f'{len(mutants)} mutants to run')

        # Interleave the files, so that a run cut short by --max-minutes still samples each.
        by_file = {}
        for m in mutants:
            by_file.setdefault(m.path, []).append(m)
        queue = []
        lists = [rng.sample(ms, len(ms)) for ms in by_file.values()]
        while any(lists):
            for ms in lists:
                if ms:
                    queue.append(ms.pop())
        results = {'killed': 0, 'survived': 0, 'equivalent': 0, 'uncompiled': 0, 'timeout': 0}
        survivors = []
        free = list(slots)
        slot_lock = threading.Lock()

        def run_one(m):
            with slot_lock:
                slot = free.pop()
            try:
                if time.monotonic() > deadline:
                    return m, 'skipped'
                target = slot.src / m.path
                original = target.read_bytes()
                try:
                    target.write_bytes(original[:m.start] + m.replacement.encode() + original[m.end:])
                    code, _ = slot.compile()
                    if code != 0:
                        return m, 'uncompiled'
                    code, _ = slot.test(tests_for(m.path, options.tests),
                                        timeouts[tuple(tests_for(m.path, options.tests))])
                    return m, 'timeout' if code is None else 'killed' if code != 0 else 'survived'
                finally:
                    target.write_bytes(original)
            finally:
                with slot_lock:
                    free.append(slot)

        skipped = 0
        with concurrent.futures.ThreadPoolExecutor(parallel) as pool:
            futures = [pool.submit(run_one, m) for m in queue]
            try:
                for done, future in enumerate(concurrent.futures.as_completed(futures), 1):
                    m, outcome = future.result()
                    if outcome == 'skipped':
                        skipped += 1
                        continue
                    if outcome == 'survived':
                        why = equivalents.get((m.path, m.before, m.after))
                        if why is not None:
                            outcome = 'equivalent'
                            if options.verbose:
                                print(f'equivalent ({why}): {m.describe()}')
                        else:
                            survivors.append(m)
                            print(f'SURVIVED {m.describe()}', flush=True)
                    elif options.verbose:
                        print(f'{outcome}: {m.describe()}', flush=True)
                    results[outcome] += 1
            except BaseException:
                # Ctrl-C or a fault here: the mutants still running are ended, not waited for.
                runner.stop()
                for future in futures:
                    future.cancel()
                raise
        minutes = (time.monotonic() - started) / 60
        tried = sum(results.values())
        print(f'\nmutate: {tried} mutants in {minutes:.1f} min: {results["killed"]} killed by a failing test, '
              f'{results["timeout"]} by a test that hung, {results["uncompiled"]} did not compile, '
              f'{results["equivalent"]} listed as equivalent, {len(survivors)} survived'
              + (f'; {skipped} not run (--max-minutes)' if skipped else ''))
        if survivors:
            print(f'\nEach survivor wants a test that fails on it, or, if no behaviour can tell it apart, '
                  f'a record in {EQUIVALENTS}:\n')
            for m in sorted(survivors, key=lambda m: (m.path, m.start)):
                print(f'file: {m.path}\nfrom: {m.before}\nto:   {m.after}\nwhy:  \n# line {m.line}: {m.kind}\n')
        return 1 if survivors else 0
    except KeyboardInterrupt:
        runner.stop()
        print('\nmutate: interrupted (the working tree was never touched)', file=sys.stderr)
        return 130
    finally:
        runner.cleanup()


if __name__ == '__main__':
    sys.exit(main())
