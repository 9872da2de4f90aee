# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""A file system that will not put a file in another's place, as FAT through fusefat 0.3
refuses to: a rename onto a name that exists fails with "File exists". Everything else passes
through to a backing folder. For the record's tests, which mount it as root:

    /usr/bin/python3 noreplacefs.py MOUNTPOINT -f -o backing=FOLDER

It needs the distribution's python3-fuse (fuse-python)."""

import errno
import os

import fuse

fuse.fuse_python_api = (0, 2)


class NoReplaceFS(fuse.Fuse):
    def __init__(self, *arguments, **options):
        super().__init__(*arguments, **options)
        self.backing = None

    def _at(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    def getattr(self, path):
        return os.lstat(self._at(path))

    def readdir(self, path, offset):
        for name in [".", ".."] + os.listdir(self._at(path)):
            yield fuse.Direntry(name)

    def readlink(self, path):
        return os.readlink(self._at(path))

    def mkdir(self, path, mode):
        os.mkdir(self._at(path), mode)

    def rmdir(self, path):
        os.rmdir(self._at(path))

    def unlink(self, path):
        os.unlink(self._at(path))

    def symlink(self, target, path):
        os.symlink(target, self._at(path))

    def rename(self, old, new):
        if os.path.lexists(self._at(new)):
            return -errno.EEXIST
        os.rename(self._at(old), self._at(new))
        return 0

    def link(self, target, path):
        return -errno.EPERM

    def chmod(self, path, mode):
        os.chmod(self._at(path), mode)

    def chown(self, path, uid, gid):
        os.lchown(self._at(path), uid, gid)

    def truncate(self, path, size):
        os.truncate(self._at(path), size)

    def utimens(self, path, accessed, modified):
        os.utime(self._at(path), ns=(accessed.tv_sec * 10**9 + accessed.tv_nsec,
                                      modified.tv_sec * 10**9 + modified.tv_nsec))

    def access(self, path, mode):
        if not os.access(self._at(path), mode):
            return -errno.EACCES
        return 0

    def open(self, path, flags):
        os.close(os.open(self._at(path), flags & ~(os.O_CREAT | os.O_EXCL | os.O_TRUNC)))
        return 0

    def create(self, path, flags, mode):
        os.close(os.open(self._at(path), flags | os.O_CREAT, mode))
        return 0

    def read(self, path, size, offset):
        fd = os.open(self._at(path), os.O_RDONLY)
        try:
            return os.pread(fd, size, offset)
        finally:
            os.close(fd)

    def write(self, path, data, offset):
        fd = os.open(self._at(path), os.O_WRONLY)
        try:
            return os.pwrite(fd, data, offset)
        finally:
            os.close(fd)

    def fsync(self, path, datasync):
        return 0

    def flush(self, path):
        return 0

    def release(self, path, flags):
        return 0

    def statfs(self):
        return os.statvfs(self.backing)


def main():
    server = NoReplaceFS(version="%prog 1", usage=__doc__, dash_s_do="setsingle")
    server.parser.add_option(mountopt="backing", metavar="FOLDER", help="the folder it shows")
    server.parse(values=server, errex=1)
    if not server.backing:
        server.parser.error("no backing folder (-o backing=FOLDER)")
    server.backing = os.path.abspath(server.backing)
    server.main()


if __name__ == "__main__":
    main()
