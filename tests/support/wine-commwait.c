// What Wine does with the calls QSerialPort makes on a COM port: the handle opened
// overlapped and tied to an I/O completion port (Qt's QWinOverlappedIoNotifier),
// ReadIntervalTimeout = MAXDWORD, SetCommMask(EV_RXCHAR), an overlapped WaitCommEvent
// (without an event in the OVERLAPPED, as Qt calls it, or with one), a frame written
// 300 ms later from another thread, then an overlapped ReadFile. Each step is printed
// with its time, and every packet the completion port gets. See docs/windows.md.
//
//   x86_64-w64-mingw32-gcc -O2 -o commwait.exe tests/support/wine-commwait.c
//   (sim7316 behind $WINEPREFIX/dosdevices/com5)
//   [LD_PRELOAD=libnullmodem.so] wine commwait.exe '\\.\COM5' [event]
#include <stdio.h>
#include <string.h>
#include <windows.h>

static HANDLE h;
static DWORD WINAPI writer(LPVOID arg)
{
    Sleep(300);
    static const char frame[] = ">FFTI)<";
    OVERLAPPED ov;
    ZeroMemory(&ov, sizeof ov);
    ov.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    DWORD n = 0;
    if (!WriteFile(h, frame, 7, NULL, &ov) && GetLastError() != ERROR_IO_PENDING)
        printf("write err %lu\n", GetLastError());
    GetOverlappedResult(h, &ov, &n, TRUE);
    printf("[%5lu ms] wrote %lu bytes\n", GetTickCount() - *(DWORD *)arg, n);
    return 0;
}
static const char *key(OVERLAPPED *ov, OVERLAPPED *c, OVERLAPPED *r)
{
    return ov == c ? "WaitCommEvent" : ov == r ? "ReadFile" : "WriteFile";
}
int main(int argc, char **argv)
{
    const char *name = argc > 1 ? argv[1] : "\\\\.\\COM5";
    int withEvent = argc > 2 && !strcmp(argv[2], "event");
    h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        printf("open err %lu\n", GetLastError());
        return 2;
    }
    DCB dcb;
    ZeroMemory(&dcb, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    GetCommState(h, &dcb);
    dcb.fBinary = TRUE;
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.fParity = FALSE;
    dcb.StopBits = ONESTOPBIT;
    dcb.fInX = dcb.fOutX = dcb.fOutxCtsFlow = FALSE;
    SetCommState(h, &dcb);
    COMMTIMEOUTS t;
    ZeroMemory(&t, sizeof t);
    t.ReadIntervalTimeout = MAXDWORD;
    SetCommTimeouts(h, &t);
    SetCommMask(h, EV_RXCHAR);
    PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR);
    HANDLE port = CreateIoCompletionPort(h, NULL, 0, 0);
    DWORD start = GetTickCount();
    CreateThread(NULL, 0, writer, &start, 0, NULL);

    OVERLAPPED ovComm, ovRead;
    DWORD mask = 0;
    ZeroMemory(&ovComm, sizeof ovComm);
    if (withEvent)
        ovComm.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    BOOL ok = WaitCommEvent(h, &mask, &ovComm);
    DWORD err = GetLastError();
    printf("[%5lu ms] WaitCommEvent (%s event) returned %s, error %lu, mask %#lx\n", GetTickCount() - start,
        withEvent ? "with an" : "without", ok ? "TRUE" : "FALSE", ok ? 0 : err, mask);
    if (withEvent) {
        DWORD w = WaitForSingleObject(ovComm.hEvent, 2000);
        printf("[%5lu ms] its event: %s, mask %#lx\n", GetTickCount() - start,
            w == WAIT_OBJECT_0 ? "signalled" : "not signalled in 2 s", mask);
    }
    DWORD n;
    ULONG_PTR k;
    OVERLAPPED *ov = NULL;
    for (;;) {
        ov = NULL;
        ok = GetQueuedCompletionStatus(port, &n, &k, &ov, 1000);
        if (!ov) {
            printf("[%5lu ms] completion port: nothing more in 1 s\n", GetTickCount() - start);
            break;
        }
        printf("[%5lu ms] completion port: %s, %lu bytes, mask %#lx\n", GetTickCount() - start,
            key(ov, &ovComm, &ovRead), n, mask);
    }
    COMSTAT cs;
    DWORD e;
    ClearCommError(h, &e, &cs);
    printf("[%5lu ms] input queue %lu bytes\n", GetTickCount() - start, cs.cbInQue);
    char buf[64];
    ZeroMemory(&ovRead, sizeof ovRead);
    ok = ReadFile(h, buf, sizeof buf, &n, &ovRead);
    err = GetLastError();
    printf("[%5lu ms] ReadFile returned %s, error %lu, %lu bytes\n", GetTickCount() - start, ok ? "TRUE" : "FALSE",
        ok ? 0 : err, ok ? n : 0);
    ov = NULL;
    ok = GetQueuedCompletionStatus(port, &n, &k, &ov, 2000);
    printf("[%5lu ms] completion port: %s, %lu bytes\n", GetTickCount() - start,
        ov ? key(ov, &ovComm, &ovRead) : "nothing in 2 s", ov ? n : 0);
    return 0;
}
