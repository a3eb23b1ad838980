# SPDX-License-Identifier: ISC
"""Checks signed IGC flight logs from PEL recorders, with libvali-pelmora.so.0.

    import vali_pelmora
    result = vali_pelmora.check_file("flight.igc")
    if not result.valid:
        print(result.reason, result.detail)

A check releases the GIL while the library reads and verifies the log, so a
thread pool checks logs on every core. The environment variable
VALI_PELMORA_LIBRARY, when set, names the library file to load instead.
"""

import collections
import ctypes
import json
import os
import types

_MAKER_SIZE = 4
_SHA1_SIZE = 20
_DETAIL_SIZE = 512
_ADVICE_SIZE = 256
_RECORDER_SIZE = 7
_DATE_SIZE = 11
_PILOT_SIZE = 80
_COMPETITION_ID_SIZE = 80
_GLIDER_ID_SIZE = 80
_GLIDER_TYPE_SIZE = 80
_FINGERPRINT_SIZE = 65
# The length of the JSON object of most logs, so that one call writes it.
_JSON_GUESS = 1024


class _Options(ctypes.Structure):
    # vali_options of vali-pelmora.h.
    _fields_ = [("size", ctypes.c_size_t), ("hashing", ctypes.c_int)]


_HASHING_CALLING_THREAD = 1


class _Result(ctypes.Structure):
    # vali_result of vali-pelmora.h, field for field.
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("valid", ctypes.c_int),
        ("reason", ctypes.c_int),
        ("cause", ctypes.c_int),
        ("line", ctypes.c_uint64),
        ("maker", ctypes.c_char * _MAKER_SIZE),
        ("key", ctypes.c_int),
        ("signed_sha1_known", ctypes.c_int),
        ("signed_sha1", ctypes.c_ubyte * _SHA1_SIZE),
        ("detail", ctypes.c_char * _DETAIL_SIZE),
        ("advice", ctypes.c_char * _ADVICE_SIZE),
        ("recorder", ctypes.c_char * _RECORDER_SIZE),
        ("date", ctypes.c_char * _DATE_SIZE),
        ("pilot", ctypes.c_char * _PILOT_SIZE),
        ("competition_id", ctypes.c_char * _COMPETITION_ID_SIZE),
        ("glider_id", ctypes.c_char * _GLIDER_ID_SIZE),
        ("glider_type", ctypes.c_char * _GLIDER_TYPE_SIZE),
    ]


def _load(name):
    # The checks go through a CDLL handle, which lets go of the GIL for the
    # length of each call; the calls that take microseconds go through a
    # PyDLL handle on the same library, which keeps it: giving the GIL back
    # and taking it again costs a pool of threads more than such a call.
    releasing = ctypes.CDLL(name)
    holding = ctypes.PyDLL(name)
    result_pointer = ctypes.POINTER(_Result)
    signatures = {
        "vali_check_file_with": (releasing, [ctypes.c_char_p, ctypes.POINTER(_Options), result_pointer],
                                 ctypes.c_int),
        "vali_check_bytes": (releasing, [ctypes.c_void_p, ctypes.c_size_t, result_pointer], ctypes.c_int),
        "vali_result_json": (holding, [result_pointer, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t],
                             ctypes.c_int),
        "vali_key_count": (holding, [], ctypes.c_int),
        "vali_key_name": (holding, [ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t], ctypes.c_int),
        "vali_key_fingerprint": (holding, [ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t], ctypes.c_int),
        "vali_demonstration_build": (holding, [], ctypes.c_int),
        "vali_version": (holding, [], ctypes.c_char_p),
    }
    functions = {}
    for function, (library, arguments, returns) in signatures.items():
        functions[function] = getattr(library, function)
        functions[function].argtypes = arguments
        functions[function].restype = returns
    return types.SimpleNamespace(**functions)


_library = _load(os.environ.get("VALI_PELMORA_LIBRARY") or "libvali-pelmora.so.0")

__version__ = _library.vali_version().decode("ascii")


class Error(RuntimeError):
    """The library refused a call: a negative vali_status."""

    def __init__(self, function, status):
        super().__init__(f"{function} failed with status {status}")
        self.status = status


class Result:
    """A check's verdict. Its attributes are the fields of the report's JSON
    object: path, verdict ("valid", "failed", or "not-checked" for another
    maker's log), reason (None for a valid log, else a code such as
    "content-changed"), if_checked, detail, advice,
    line, maker, recorder, date, pilot, competition_id, glider_id,
    glider_type, same_as (None: a log checked alone is the same as no
    other), signed_sha1 and key; valid says whether verdict is "valid"."""

    def __init__(self, fields):
        self.__dict__.update(fields)
        self._fields = fields

    @property
    def valid(self):
        return self.verdict == "valid"

    def as_dict(self):
        """The fields, as the report's JSON object holds them."""
        return dict(self._fields)

    def __repr__(self):
        return f"vali_pelmora.Result({self._fields!r})"


Key = collections.namedtuple("Key", ["name", "fingerprint"])


def _text(function, *arguments, size=_JSON_GUESS):
    buffer = ctypes.create_string_buffer(size)
    length = function(*arguments, buffer, size)
    if length < 0:
        raise Error(function.__name__, length)
    if length >= size:
        return _text(function, *arguments, size=length + 1)
    return buffer.raw[:length]


def _result(result, path):
    text = _text(_library.vali_result_json, ctypes.byref(result), path)
    # The report's JSON writes bytes of a path that are not UTF-8 as lone
    # surrogates, which json gives back as they are.
    return Result(json.loads(text.decode("utf-8")))


def check_file(path, second_thread=True):
    """Checks the log at path (str, bytes or os.PathLike). A large log is
    hashed on a second thread while it is read; a pool of checks that keeps
    every core busy passes second_thread=False."""
    encoded = os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError("embedded null byte in the path")
    options = None
    if not second_thread:
        options = ctypes.byref(_Options(size=ctypes.sizeof(_Options), hashing=_HASHING_CALLING_THREAD))
    result = _Result(size=ctypes.sizeof(_Result))
    status = _library.vali_check_file_with(encoded, options, ctypes.byref(result))
    if status != 0:
        raise Error("vali_check_file_with", status)
    return _result(result, encoded)


def check_bytes(data):
    """Checks a log held in memory: bytes, or any object with the buffer
    interface; its path field is None."""
    if isinstance(data, bytes):
        pointer, size = data, len(data)
    else:
        view = memoryview(data).cast("B")
        if view.readonly:
            pointer, size = view.tobytes(), view.nbytes
        else:
            pointer, size = (ctypes.c_char * view.nbytes).from_buffer(view), view.nbytes
    result = _Result(size=ctypes.sizeof(_Result))
    status = _library.vali_check_bytes(pointer, size, ctypes.byref(result))
    if status != 0:
        raise Error("vali_check_bytes", status)
    return _result(result, None)


def keys():
    """The built-in keys, in the order the library tries them, each with its
    name and its SHA-256 fingerprint in hex."""
    return [
        Key(
            _text(_library.vali_key_name, index).decode("utf-8", "surrogateescape"),
            _text(_library.vali_key_fingerprint, index, size=_FINGERPRINT_SIZE).decode("ascii"),
        )
        for index in range(_library.vali_key_count())
    ]


def demonstration_build():
    """Whether every built-in key is the demonstration key, which signed the
    example logs and no recorder's log: such a library accepts no real log."""
    status = _library.vali_demonstration_build()
    if status < 0:
        raise Error("vali_demonstration_build", status)
    return status == 1
