// SPDX-License-Identifier: GPL-2.0
/* Connection events for the connection list: TCP state changes (every family and network
 * namespace), UDP destinations from the cgroup socket hooks, and exec/exit so that a
 * process's program is known after it is gone. Only tp_btf and cgroup hooks: they load
 * where kprobes and fentry are refused. */
#include "vmlinux.h"

#include <bpf/bpf_core_read.h>
#include <bpf/bpf_endian.h>
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_tracing.h>

#include "ConnectionEventRecords.h"

#define AF_INET 2
#define AF_INET6 10
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17
#define ZW_TCP_ESTABLISHED 1
#define ZW_TCP_SYN_SENT 2
#define ZW_TCP_SYN_RECV 3
#define ZW_TCP_CLOSE 7
#define ZW_TCP_LISTEN 10

char LICENSE[] SEC("license") = "GPL";

/* Records go to a small ring first: the programs write each record where the last lap
 * wrote, which is still in the CPU's cache, where a large ring's next record is cold memory
 * on every connection. When the reader falls behind and the small ring is full, records go
 * to the large one. The reader drains both and puts the records back in time order. */
struct {
    __uint(type, BPF_MAP_TYPE_RINGBUF);
    __uint(max_entries, 256 * 1024); /* the reader may choose another size before loading */
} events SEC(".maps");

struct {
    __uint(type, BPF_MAP_TYPE_RINGBUF);
    __uint(max_entries, 4 * 1024 * 1024);
} overflow SEC(".maps");

/* Records neither ring had room for. */
struct {
    __uint(type, BPF_MAP_TYPE_PERCPU_ARRAY);
    __uint(max_entries, 1);
    __type(key, __u32);
    __type(value, __u64);
} dropped SEC(".maps");

/* Who began a TCP connection, by socket cookie, until it closes. */
struct origin {
    __u64 start_ns;
    __u32 pid;
    __u32 uid;
    char comm[ZW_COMM_LEN];
};

struct {
    __uint(type, BPF_MAP_TYPE_LRU_HASH);
    __uint(max_entries, 65536);
    __type(key, __u64);
    __type(value, struct origin);
} origins SEC(".maps");

/* UDP destinations already told, so that a stream of datagrams is one event. */
struct destination {
    __u64 cookie;
    __u8 addr[16];
    __u32 port;
};

struct {
    __uint(type, BPF_MAP_TYPE_LRU_HASH);
    __uint(max_entries, 16384);
    __type(key, struct destination);
    __type(value, __u8);
} told SEC(".maps");

static __always_inline void count_drop(void) {
    __u32 zero = 0;
    __u64* n = bpf_map_lookup_elem(&dropped, &zero);
    if (n)
        *n += 1;
}

/* The only network namespace whose connections are wanted (its cookie); 0: every one. Set by
 * the reader while nobody asks for other namespaces' connections. */
volatile __u64 watched_netns = 0;

/* Set by the reader just before it drains the ring, cleared by the first connection record
 * after: one wakeup per drain, however many records a burst brings. */
volatile __u32 reader_waiting = 1;

static __always_inline __u64 connection_record_flags(void) {
    if (!reader_waiting)
        return BPF_RB_NO_WAKEUP;
    reader_waiting = 0;
    return BPF_RB_FORCE_WAKEUP;
}

/* Process starts and ends only serve the connection records that follow them, and a busy
 * machine starts many: they wake the reader only once the ring is a quarter full. */
static __always_inline __u64 process_record_flags(void) {
    return bpf_ringbuf_query(&events, BPF_RB_AVAIL_DATA) >
                   bpf_ringbuf_query(&events, BPF_RB_RING_SIZE) / 4
               ? BPF_RB_FORCE_WAKEUP
               : BPF_RB_NO_WAKEUP;
}

/* Room for a record of size bytes (a constant once inlined): the small ring, else the
 * large one, else it is counted as lost. */
static __always_inline void* reserve(__u64 size) {
    void* r = bpf_ringbuf_reserve(&events, size, 0);
    if (!r)
        r = bpf_ringbuf_reserve(&overflow, size, 0);
    if (!r)
        count_drop();
    return r;
}

static __always_inline struct zw_connection_record* reserve_connection(void) {
    struct zw_connection_record* r = reserve(sizeof(*r));
    if (!r)
        return 0;
    __builtin_memset(r, 0, sizeof(*r));
    r->type = ZW_RECORD_CONNECTION;
    r->ts_ns = bpf_ktime_get_ns();
    return r;
}

static __always_inline struct zw_process_record* reserve_process(void) {
    struct zw_process_record* r = reserve(sizeof(*r));
    if (!r)
        return 0;
    r->pad[0] = r->pad[1] = r->pad[2] = 0;
    r->ts_ns = bpf_ktime_get_ns();
    return r;
}

/* tp_btf hands a typed socket: its fields are read directly (relocated loads) instead of by a
 * helper call each. */
static __always_inline void fill_tuple(struct zw_connection_record* r, const struct sock* sk) {
    const __u16 family = sk->__sk_common.skc_family;
    r->family = (__u8)family;
    r->sport = bpf_htons(sk->__sk_common.skc_num);
    r->dport = sk->__sk_common.skc_dport;
    __u32* saddr = (__u32*)r->saddr;
    __u32* daddr = (__u32*)r->daddr;
    if (family == AF_INET6) {
        for (int i = 0; i < 4; ++i) {
            saddr[i] = sk->__sk_common.skc_v6_rcv_saddr.in6_u.u6_addr32[i];
            daddr[i] = sk->__sk_common.skc_v6_daddr.in6_u.u6_addr32[i];
        }
    } else {
        saddr[0] = sk->__sk_common.skc_rcv_saddr;
        daddr[0] = sk->__sk_common.skc_daddr;
    }
    r->uid = sk->sk_uid.val;
    r->netns_cookie = sk->__sk_common.skc_net.net->net_cookie;
}

SEC("tp_btf/inet_sock_set_state")
int BPF_PROG(tcp_state, const struct sock* sk, int oldstate, int newstate) {
    /* Most changes (FIN_WAIT, CLOSE_WAIT, LAST_ACK, …) are not told: leave before any work. */
    if (newstate != ZW_TCP_SYN_SENT && newstate != ZW_TCP_ESTABLISHED && newstate != ZW_TCP_CLOSE)
        return 0;
    if (sk->sk_protocol != IPPROTO_TCP)
        return 0;
    const __u64 only = watched_netns;
    if (only && sk->__sk_common.skc_net.net->net_cookie != only)
        return 0;
    __u64 cookie = bpf_get_socket_cookie((void*)sk);
    __u8 kind;
    struct origin* o = 0;
    struct origin fresh = {};
    if (newstate == ZW_TCP_SYN_SENT) {
        /* Inside connect(): the process is the current task. */
        fresh.start_ns = bpf_ktime_get_ns();
        fresh.pid = bpf_get_current_pid_tgid() >> 32;
        fresh.uid = (__u32)bpf_get_current_uid_gid();
        bpf_get_current_comm(&fresh.comm, sizeof(fresh.comm));
        bpf_map_update_elem(&origins, &cookie, &fresh, BPF_ANY);
        kind = ZW_KIND_CONNECTING;
    } else if (newstate == ZW_TCP_ESTABLISHED && oldstate == ZW_TCP_SYN_SENT) {
        kind = ZW_KIND_CONNECTED;
    } else if (newstate == ZW_TCP_ESTABLISHED && oldstate == ZW_TCP_SYN_RECV) {
        /* In softirq: no process, and nothing kept (its close tells no lifetime): an update
         * of the map for every incoming connection costs more than the lifetime is worth. */
        kind = ZW_KIND_ACCEPTED;
    } else if (newstate == ZW_TCP_CLOSE) {
        if (oldstate == ZW_TCP_LISTEN || oldstate == ZW_TCP_CLOSE)
            return 0;
        kind = oldstate == ZW_TCP_SYN_SENT ? ZW_KIND_FAILED : ZW_KIND_CLOSED;
    } else {
        return 0;
    }
    if (kind == ZW_KIND_CONNECTING)
        o = &fresh;
    else if (kind != ZW_KIND_ACCEPTED)
        o = bpf_map_lookup_elem(&origins, &cookie);
    struct zw_connection_record* r = reserve_connection();
    if (!r)
        return 0;
    r->kind = kind;
    r->protocol = IPPROTO_TCP;
    r->state = (__u32)newstate;
    r->cookie = cookie;
    fill_tuple(r, sk);
    if (o) {
        r->pid = o->pid;
        __builtin_memcpy(r->comm, o->comm, sizeof(r->comm));
        if (kind == ZW_KIND_FAILED || kind == ZW_KIND_CLOSED)
            r->lifetime_ns = r->ts_ns - o->start_ns;
    }
    bpf_ringbuf_submit(r, connection_record_flags());
    if (o && (kind == ZW_KIND_FAILED || kind == ZW_KIND_CLOSED))
        bpf_map_delete_elem(&origins, &cookie);
    return 0;
}

/* A UDP socket connected or sending to a destination: told once per socket and destination.
 * Always allows (returns 1). */
static __always_inline void datagram(struct bpf_sock_addr* ctx, int v6) {
    if (ctx->protocol != IPPROTO_UDP)
        return;
    const __u64 only = watched_netns;
    if (only && bpf_get_netns_cookie(ctx) != only)
        return;
    struct destination d = {};
    d.cookie = bpf_get_socket_cookie(ctx);
    d.port = ctx->user_port;
    if (v6) {
        __u32 a0 = ctx->user_ip6[0], a1 = ctx->user_ip6[1], a2 = ctx->user_ip6[2],
              a3 = ctx->user_ip6[3];
        __builtin_memcpy(&d.addr[0], &a0, 4);
        __builtin_memcpy(&d.addr[4], &a1, 4);
        __builtin_memcpy(&d.addr[8], &a2, 4);
        __builtin_memcpy(&d.addr[12], &a3, 4);
    } else {
        __u32 a = ctx->user_ip4;
        __builtin_memcpy(&d.addr[0], &a, 4);
    }
    if (bpf_map_lookup_elem(&told, &d))
        return;
    __u8 one = 1;
    bpf_map_update_elem(&told, &d, &one, BPF_ANY);

    struct zw_connection_record* r = reserve_connection();
    if (!r)
        return;
    r->kind = ZW_KIND_DATAGRAM;
    r->protocol = IPPROTO_UDP;
    r->state = ZW_TCP_ESTABLISHED;
    r->family = v6 ? AF_INET6 : AF_INET;
    r->cookie = d.cookie;
    r->netns_cookie = bpf_get_netns_cookie(ctx);
    r->pid = bpf_get_current_pid_tgid() >> 32;
    r->uid = (__u32)bpf_get_current_uid_gid();
    bpf_get_current_comm(&r->comm, sizeof(r->comm));
    __builtin_memcpy(r->daddr, d.addr, sizeof(r->daddr));
    r->dport = (__u16)ctx->user_port;
    struct bpf_sock* sk = ctx->sk;
    if (sk) {
        r->sport = bpf_htons((__u16)sk->src_port);
        if (v6) {
            __u32 s0 = sk->src_ip6[0], s1 = sk->src_ip6[1], s2 = sk->src_ip6[2],
                  s3 = sk->src_ip6[3];
            __builtin_memcpy(&r->saddr[0], &s0, 4);
            __builtin_memcpy(&r->saddr[4], &s1, 4);
            __builtin_memcpy(&r->saddr[8], &s2, 4);
            __builtin_memcpy(&r->saddr[12], &s3, 4);
        } else {
            __u32 s = sk->src_ip4;
            __builtin_memcpy(&r->saddr[0], &s, 4);
        }
    }
    bpf_ringbuf_submit(r, connection_record_flags());
}

SEC("cgroup/connect4")
int udp_connect4(struct bpf_sock_addr* ctx) {
    datagram(ctx, 0);
    return 1;
}

SEC("cgroup/connect6")
int udp_connect6(struct bpf_sock_addr* ctx) {
    datagram(ctx, 1);
    return 1;
}

SEC("cgroup/sendmsg4")
int udp_sendmsg4(struct bpf_sock_addr* ctx) {
    datagram(ctx, 0);
    return 1;
}

SEC("cgroup/sendmsg6")
int udp_sendmsg6(struct bpf_sock_addr* ctx) {
    datagram(ctx, 1);
    return 1;
}

SEC("tp_btf/sched_process_exec")
int BPF_PROG(process_exec, struct task_struct* p, pid_t old_pid, struct linux_binprm* bprm) {
    struct zw_process_record* r = reserve_process();
    if (!r)
        return 0;
    r->type = ZW_RECORD_EXEC;
    r->pid = BPF_CORE_READ(p, tgid);
    const char* name = BPF_CORE_READ(bprm, filename);
    if (bpf_probe_read_kernel_str(r->filename, sizeof(r->filename), name) < 0)
        r->filename[0] = 0;
    bpf_ringbuf_submit(r, process_record_flags());
    return 0;
}

SEC("tp_btf/sched_process_exit")
int BPF_PROG(process_exit, struct task_struct* p) {
    /* Only the whole process's end matters: its leader. */
    if (BPF_CORE_READ(p, pid) != BPF_CORE_READ(p, tgid))
        return 0;
    struct zw_process_record* r = reserve_process();
    if (!r)
        return 0;
    r->type = ZW_RECORD_EXIT;
    r->pid = BPF_CORE_READ(p, tgid);
    r->filename[0] = 0;
    bpf_ringbuf_submit(r, process_record_flags());
    return 0;
}
