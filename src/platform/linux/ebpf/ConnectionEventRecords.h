/* The records the kernel programs put on the ring, shared by the programs (C, BPF target)
 * and the reader (C++). Fixed-size types only; every record starts with its type. */
#pragma once

#ifndef __VMLINUX_H__
#include <linux/types.h>
#endif

#define ZW_PATH_MAX 256
#define ZW_COMM_LEN 16

enum zw_record_type {
    ZW_RECORD_CONNECTION = 1,
    ZW_RECORD_EXEC = 2,
    ZW_RECORD_EXIT = 3,
};

/* Numbered as ConnectionEventKind. */
enum zw_connection_kind {
    ZW_KIND_CONNECTING = 0,
    ZW_KIND_CONNECTED = 1,
    ZW_KIND_ACCEPTED = 2,
    ZW_KIND_FAILED = 3,
    ZW_KIND_CLOSED = 4,
    ZW_KIND_DATAGRAM = 5,
};

struct zw_connection_record {
    __u8 type; /* ZW_RECORD_CONNECTION */
    __u8 kind;
    __u8 family;   /* AF_INET or AF_INET6 */
    __u8 protocol; /* IPPROTO_TCP or IPPROTO_UDP */
    __u32 state;   /* the kernel's TCP state after the change */
    __u32 pid;     /* thread group; 0 when not in the process's context */
    __u32 uid;
    __u64 cookie;
    __u64 netns_cookie;
    __u64 ts_ns;
    __u64 lifetime_ns;
    __u8 saddr[16]; /* IPv4 in the first four bytes when family is AF_INET */
    __u8 daddr[16];
    __u16 sport; /* network order */
    __u16 dport; /* network order */
    char comm[ZW_COMM_LEN];
};

struct zw_process_record {
    __u8 type; /* ZW_RECORD_EXEC or ZW_RECORD_EXIT */
    __u8 pad[3];
    __u32 pid;
    __u64 ts_ns;                /* the clock of the connection records' ts_ns */
    char filename[ZW_PATH_MAX]; /* as given to execve(); empty on exit */
};
