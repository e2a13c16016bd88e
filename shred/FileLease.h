// A write lease on an open file for the time of its passes: while it holds,
// no other program has opened the file since it was taken, so nothing but
// the passes wrote it. Another program's open (or truncation) breaks it;
// the holder lets go at its next look, so that program waits at most one
// chunk of a pass.
#ifndef VORN_SHRED_FILELEASE_H
#define VORN_SHRED_FILELEASE_H

class FileLease
{
public:
    // Takes the lease on `fd` where it can be had: not while another
    // descriptor of the file is open anywhere, not on a file of another user
    // without CAP_LEASE, not on network or FUSE storage.
    explicit FileLease(int fd);
    ~FileLease();
    FileLease(const FileLease&) = delete;
    FileLease& operator=(const FileLease&) = delete;

    // Whether the lease has held from the start until now; once it has
    // not, it is let go, and the program that broke it goes on.
    bool Intact();

private:
    void Release();

    int m_fd;
    bool m_held = false;
};

#endif // VORN_SHRED_FILELEASE_H
