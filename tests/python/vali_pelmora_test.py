# SPDX-License-Identifier: ISC
"""The Python module over the library built with the test key: for every log
of the reason table, the fields vali-pelmora-report --json writes."""

import concurrent.futures
import json
import os
import subprocess

import pytest

import vali_pelmora

REPORT = os.environ["VALI_REPORT_BINARY"]
TABLE_NAMES = [
    "valid", "bad-g-record", "no-signature", "short-signature", "wrong-key", "digestinfo", "extra-payload",
    "bad-payload", "content-changed", "content-appended", "empty", "other-maker",
]


def report_line(path):
    out = subprocess.run([REPORT, "--json", "-q", os.fsencode(path)], stdout=subprocess.PIPE, check=False,
                         timeout=30).stdout
    lines = out.decode("utf-8").splitlines()
    assert len(lines) == 1, out
    return lines[0]


def report_fields(path):
    return json.loads(report_line(path))


@pytest.fixture(scope="module")
def logs(tmp_path_factory):
    folder = tmp_path_factory.mktemp("logs")
    subprocess.run([os.environ["WRITE_REASON_TABLE"], str(folder)], check=True, timeout=30)
    return folder


def expected_reason(name):
    # Each log is named after its reason, but for two.
    return {"valid": None, "empty": "no-signature"}.get(name, name)


@pytest.mark.parametrize("name", TABLE_NAMES)
def test_check_file_gives_the_reports_fields(logs, name):
    path = str(logs / f"{name}.igc")
    result = vali_pelmora.check_file(path)
    want = report_fields(path)
    assert result.as_dict() == want
    assert result.reason == expected_reason(name)
    assert result.valid == (result.reason is None)
    for field, value in want.items():
        assert getattr(result, field) == value


def test_paths_that_are_not_logs_give_the_reports_fields(logs, tmp_path):
    # Bytes that are not UTF-8 come back as the report writes them.
    odd = os.fsencode(str(tmp_path)) + b"/caf\xe9.igc"
    with open(odd, "wb") as file:
        file.write((logs / "valid.igc").read_bytes())
    cases = [
        ("a path that names nothing", str(tmp_path / "missing.igc"), "cannot-open"),
        ("a name that is not UTF-8", odd, None),
    ]
    for why, path, reason in cases:
        result = vali_pelmora.check_file(path)
        assert result.as_dict() == report_fields(path), why
        assert result.reason == reason, why


def path_of_json_size(folder, log, size):
    """A path to a copy of `log` whose result the report writes as `size`
    bytes of JSON: folders of 200 characters, then a name that makes up the
    rest."""
    name_room = 200
    for depth in range(size // name_room + 1):
        inner = folder.joinpath(*["d" * name_room] * depth)
        inner.mkdir(parents=True, exist_ok=True)
        shortest = inner / "v.igc"
        shortest.write_bytes(log)
        missing = size - len(report_line(str(shortest)))
        if 0 <= missing < name_room:
            path = inner / ("v" * (1 + missing) + ".igc")
            path.write_bytes(log)
            return str(path)
    raise AssertionError("no path gives %d bytes of JSON" % size)


# The module's first buffer holds 1,024 bytes with the terminator: a result
# of 1,023 fits it, one of 1,024 or more takes a second call.
@pytest.mark.parametrize("size", [1023, 1024, 1025, 3000])
def test_results_of_every_length_give_the_reports_fields(logs, tmp_path, size):
    path = path_of_json_size(tmp_path, (logs / "valid.igc").read_bytes(), size)
    assert len(report_line(path)) == size
    result = vali_pelmora.check_file(path)
    assert result.as_dict() == report_fields(path)
    assert result.valid


@pytest.mark.parametrize("name", TABLE_NAMES)
def test_check_bytes_gives_the_fields_of_the_file_but_its_path(logs, name):
    path = logs / f"{name}.igc"
    data = path.read_bytes()
    want = report_fields(str(path))
    want["path"] = None
    for why, given in [("bytes", data), ("a bytearray", bytearray(data)), ("a memoryview", memoryview(data))]:
        assert vali_pelmora.check_bytes(given).as_dict() == want, why


def test_refuses_what_is_not_a_log():
    with pytest.raises(ValueError):
        vali_pelmora.check_file("logs/a\0b.igc")
    with pytest.raises(TypeError):
        vali_pelmora.check_bytes("a text, not bytes")


def test_keys_and_version():
    key_file = os.path.join(os.environ["TEST_KEY_DIR"], "test_key.pub.pem")
    der = subprocess.run(["openssl", "pkey", "-pubin", "-in", key_file, "-outform", "DER"], stdout=subprocess.PIPE,
                         check=True, timeout=30).stdout
    fingerprint = subprocess.run(["sha256sum"], input=der, stdout=subprocess.PIPE, check=True,
                                 timeout=30).stdout.split()[0].decode()
    assert vali_pelmora.keys() == [("test_key.pub", fingerprint)]
    assert vali_pelmora.keys()[0].fingerprint == fingerprint
    assert vali_pelmora.__version__ == os.environ["VALI_VERSION"]
    # The test key is not the demonstration key.
    assert vali_pelmora.demonstration_build() is False


def test_threads_check_at_once(logs):
    paths = [str(logs / f"{name}.igc") for name in TABLE_NAMES] * 20
    alone = [vali_pelmora.check_file(path).as_dict() for path in paths]
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        together = [future.result(timeout=30) for future in
                    [pool.submit(lambda p: vali_pelmora.check_file(p).as_dict(), path) for path in paths]]
    assert together == alone


@pytest.mark.parametrize("name", ["valid", "content-changed", "content-appended"])
def test_a_large_log_gives_the_same_fields_on_either_thread(logs, tmp_path, name):
    # Other makers' L records after the A record take no part in the
    # signature: the log stays what it was, but is large enough to be hashed
    # on a second thread.
    first, rest = (logs / f"{name}.igc").read_bytes().split(b"\r\n", 1)
    padding = (b"LXYZ" + b"7" * 1018 + b"\r\n") * (9 * 1024)
    path = tmp_path / f"large-{name}.igc"
    path.write_bytes(first + b"\r\n" + padding + rest)
    aside = vali_pelmora.check_file(str(path)).as_dict()
    assert aside == vali_pelmora.check_file(str(path), second_thread=False).as_dict()
    assert aside == report_fields(path)
    assert aside["reason"] == expected_reason(name)


def test_second_thread_is_what_the_library_is_asked_for(logs, monkeypatch):
    # What reaches vali_check_file_with: no options for the default, where a
    # large log may be hashed on a second thread, and VALI_HASHING_CALLING_THREAD
    # (1) for second_thread=False.
    library = vali_pelmora._library
    asked = []

    class Recording:
        def __getattr__(self, name):
            return getattr(library, name)

        def vali_check_file_with(self, path, options, result):
            asked.append(None if options is None else options._obj.hashing)
            return library.vali_check_file_with(path, options, result)

    monkeypatch.setattr(vali_pelmora, "_library", Recording())
    path = str(logs / "valid.igc")
    results = [vali_pelmora.check_file(path).valid, vali_pelmora.check_file(path, second_thread=True).valid,
               vali_pelmora.check_file(path, second_thread=False).valid]
    assert asked == [None, None, 1]
    assert results == [True, True, True]
