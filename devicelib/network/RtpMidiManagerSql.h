#pragma once

// Every SQL text of the RTP-MIDI device manager. Values from the network are always bound
// parameters; only our own constants and the instance-name expression are part of a text.
//
//   DnsRecordsA           one row per host name: address, configuration-port state, freshness
//   RemoteRtpMidiSession  one row per announced session instance: host, port, TXT keys, status

#include <string>
#include <vector>

#include "network/RtpMidiService.h"

namespace Quorvane::ManagerSql {

// Puts the host whose rowid `host` gives into EvictableHosts as it stands now, or takes it out:
// a host eviction may take is DISCONNECTED on its configuration port and has no session that is
// taken up (any status but FOUND and GONE; a session without a status holds nothing). There is
// no list of more than two values and no "in (select ...)" here: for those SQLite builds a table
// of its own each time, which cost more than the rest of a trigger together.
inline std::string refreshEvictableHost(const std::string& host) {
    return "delete from EvictableHosts where host = " + host +
           ";\n      insert into EvictableHosts (host, timestamp) select rowid, timestamp from DnsRecordsA where rowid = " +
           host +
           " and config_port_connected = 'DISCONNECTED' and not exists (select 1 from RemoteRtpMidiSession where "
           "RemoteRtpMidiSession.target = DnsRecordsA.name and status not in ('FOUND', 'GONE'));";
}

// The rowid of the host `name` (a session's target); NULL when there is none.
inline std::string hostNamed(const std::string& name) {
    return "(select rowid from DnsRecordsA where name = " + name + ")";
}

inline std::vector<std::string> schema() {
    return {
        "create table DnsRecordsA(name unique, address, config_port_connected, timestamp not null default "
        "CURRENT_TIMESTAMP, connect_failures not null default 0, next_attempt_at);",
        "create table RemoteRtpMidiSession(id integer primary key, name unique, target, port, f, s, quorv, status, "
        "timestamp not null default CURRENT_TIMESTAMP);",
        "\n    create trigger session_timestamp after update on RemoteRtpMidiSession\n    for each row begin\n"
        "      update RemoteRtpMidiSession set timestamp = datetime('now') where\n"
        "        new.id = RemoteRtpMidiSession.id;\n    end;\n  ",
        "\n    create trigger a_record_timestamp after update of address on DnsRecordsA\n    for each row begin\n"
        "      update DnsRecordsA set timestamp = datetime('now') where\n"
        "        new.name = DnsRecordsA.name;\n    end;\n  ",
        // Eviction and the state machine find a host's sessions by their target.
        "create index session_target on RemoteRtpMidiSession(target);",
        // The state machine's freshness checks search hosts by age.
        "create index host_age on DnsRecordsA(timestamp);",
        // Session eviction walks this in its own order (the rowid ends each index) and stops at
        // its limit, instead of sorting every row for each new one; sessions that are taken up
        // are not in it, so however many connected units there are, the walk never meets them.
        // The expression and the condition must stay the ones evictableSessions has, or SQLite
        // sorts again; the condition is written without a list, which SQLite would build a
        // table for on every change of a session.
        "create index session_eviction_order on RemoteRtpMidiSession(status = 'DISCONNECTED', timestamp) where "
        "status = 'FOUND' or status = 'GONE' or status = 'DISCONNECTED';",
        // The hosts eviction may take, by their DnsRecordsA rowid, with the timestamp it orders
        // them by: whether a host may go depends on its sessions too, which no index of its own
        // table can hold. The triggers below look again at every host whose row, or one of whose
        // sessions, changed in a way that decides it, so host eviction walks only these, oldest
        // first, and never the hosts connected units hold. Rows change by insert, update and
        // delete only (a replace would delete without the delete trigger).
        "create table EvictableHosts(host integer primary key, timestamp);",
        "create index evictable_host_age on EvictableHosts(timestamp);",
        "\n    create trigger evictable_host_inserted after insert on DnsRecordsA\n    for each row begin\n      " +
            refreshEvictableHost("new.rowid") + "\n    end;\n  ",
        "\n    create trigger evictable_host_updated after update of name, config_port_connected, timestamp on "
        "DnsRecordsA\n    for each row begin\n      " +
            refreshEvictableHost("new.rowid") + "\n    end;\n  ",
        "\n    create trigger evictable_host_deleted after delete on DnsRecordsA\n    for each row begin\n"
        "      delete from EvictableHosts where host = old.rowid;\n    end;\n  ",
        "\n    create trigger evictable_host_session_inserted after insert on RemoteRtpMidiSession\n"
        "    for each row begin\n      " +
            refreshEvictableHost(hostNamed("new.target")) + "\n    end;\n  ",
        "\n    create trigger evictable_host_session_updated after update of target, status on RemoteRtpMidiSession\n"
        "    for each row begin\n      " +
            refreshEvictableHost(hostNamed("new.target")) + "\n    end;\n  ",
        "\n    create trigger evictable_host_session_moved after update of target on RemoteRtpMidiSession\n"
        "    for each row when old.target is not new.target begin\n      " +
            refreshEvictableHost(hostNamed("old.target")) + "\n    end;\n  ",
        "\n    create trigger evictable_host_session_deleted after delete on RemoteRtpMidiSession\n"
        "    for each row begin\n      " +
            refreshEvictableHost(hostNamed("old.target")) + "\n    end;\n  ",
    };
}

// ---- intake ----
inline const std::string aUpsert =
    "insert into DnsRecordsA (name, address, config_port_connected) values (?,?,?) on conflict (name) do update set "
    "address=excluded.address, connect_failures = case when DnsRecordsA.address is excluded.address then "
    "DnsRecordsA.connect_failures else 0 end, next_attempt_at = case when DnsRecordsA.address is excluded.address "
    "then DnsRecordsA.next_attempt_at else null end;";
// A known row's quorv follows the TXT record too. An announcement carries the SRV record before
// the TXT record, so the SRV record creates the row with quorv NULL; left at that, the unit was
// never taken up.
inline const std::string txtUpsert =
    "insert into RemoteRtpMidiSession (name, f, s, quorv, status) values (?,?,?,?,?) on conflict (name) do update "
    "set f=excluded.f, s=excluded.s, quorv=excluded.quorv where status != 'GONE';";
inline const std::string srvUpsert =
    "insert into RemoteRtpMidiSession (name, target, port, status) values (?,?,?, ?) on conflict (name) do update "
    "set target=excluded.target, port=excluded.port where status != 'GONE' ;";

// ---- caps ----
inline const std::string countHosts = "select count(*) from DnsRecordsA;";
inline const std::string countSessions = "select count(*) from RemoteRtpMidiSession;";
// Hosts neither auto-connecting nor carrying a session that is taken up, oldest first (by
// timestamp, then rowid), as EvictableHosts holds them.
inline const std::string evictHosts =
    "delete from DnsRecordsA where rowid in (select host from EvictableHosts order by timestamp, host limit ?);";
// Sessions not connecting or connected: announced and gone ones first, then idle ones; oldest
// first. The condition is session_eviction_order's.
inline const std::string evictableSessions =
    "select RemoteRtpMidiSession.id, status, DnsRecordsA.address, RemoteRtpMidiSession.port from "
    "RemoteRtpMidiSession left join DnsRecordsA on DnsRecordsA.name = RemoteRtpMidiSession.target where status = "
    "'FOUND' or status = 'GONE' or status = 'DISCONNECTED' order by status = 'DISCONNECTED', "
    "RemoteRtpMidiSession.timestamp, RemoteRtpMidiSession.id limit ?;";

// ---- requests ----
inline const std::string connectSession =
    "\n    update RemoteRtpMidiSession set status = 'CONNECT' where id in (\n"
    "      select id from RemoteRtpMidiSession inner join DnsRecordsA\n"
    "        on DnsRecordsA.name = RemoteRtpMidiSession.target\n"
    "      where status = 'DISCONNECTED' and address = ? and port = ?\n    );\n  ";
inline const std::string disconnectSession =
    "\n    update RemoteRtpMidiSession set status = 'DISCONNECT' where id in (\n"
    "      select id from RemoteRtpMidiSession inner join DnsRecordsA\n"
    "        on DnsRecordsA.name = RemoteRtpMidiSession.target\n"
    "      where status = 'CONNECTED' and address = ? and port = ?\n    );\n  ";

// ---- the tick ----
inline const std::string& instanceName() {
    static const std::string expression = serviceInstanceNameSql("RemoteRtpMidiSession.name");
    return expression;
}
inline const std::string& discoveredSessions() {
    static const std::string sql = "select id, " + instanceName() +
                                   ", address, port\n    from\n      RemoteRtpMidiSession\n    inner join DnsRecordsA\n"
                                   "      on DnsRecordsA.name = RemoteRtpMidiSession.target\n"
                                   "    where quorv = 1 and status = 'FOUND'\n"
                                   "      and DnsRecordsA.timestamp > datetime('now', '-120 seconds');";
    return sql;
}
inline const std::string& connectRequests() {
    static const std::string sql = "select id, " + instanceName() +
                                   ", address, port\n    from RemoteRtpMidiSession\n"
                                   "    inner join DnsRecordsA on RemoteRtpMidiSession.target = DnsRecordsA.name\n"
                                   "    where status = 'CONNECT';";
    return sql;
}
inline const std::string& disconnectRequests() {
    static const std::string sql = "select id, " + instanceName() +
                                   ", address, port\n    from RemoteRtpMidiSession\n"
                                   "    inner join DnsRecordsA on RemoteRtpMidiSession.target = DnsRecordsA.name\n"
                                   "    where status = 'DISCONNECT';\n  ";
    return sql;
}
inline const std::string& staleDisconnectedSessions() {
    static const std::string sql = "select id, " + instanceName() +
                                   ", address, port\n    from RemoteRtpMidiSession\n"
                                   "    cross join DnsRecordsA on DnsRecordsA.name = RemoteRtpMidiSession.target\n"
                                   "    where RemoteRtpMidiSession.timestamp < datetime('now', '-5 seconds')\n"
                                   "      and status = 'DISCONNECTED';\n  ";
    return sql;
}
inline const std::string setSessionStatusDisconnected =
    "update RemoteRtpMidiSession set status = 'DISCONNECTED' where id = ?;";
inline const std::string setSessionStatusConnected = "update RemoteRtpMidiSession set status = 'CONNECTED' where id = ?;";
// Moves a row still in CONNECT only. The new peer reports on the session runner and may have
// written CONNECTED or DISCONNECTED before this runs; without the guard this late update
// overwrote that newer state.
inline const std::string setSessionStatusConnecting =
    "update RemoteRtpMidiSession set status = 'CONNECTING' where id = ? and status = 'CONNECT';";
inline const std::string setSessionStatusGone = "update RemoteRtpMidiSession set status = 'GONE' where id = ?;";
inline const std::string deleteSession = "delete from RemoteRtpMidiSession where id = ?;";

inline const std::string staleHosts =
    "select name, address from DnsRecordsA where timestamp < datetime('now', '-120 seconds') and "
    "(config_port_connected != 'DISCONNECTED'      or exists (select 1 from RemoteRtpMidiSession                 "
    "where RemoteRtpMidiSession.target =                       DnsRecordsA.name                   and status != "
    "'GONE'));";
inline const std::string hostStillStale =
    "select 1 from DnsRecordsA where name = ? and timestamp < datetime('now', '-120 seconds');";
inline const std::string portsOfHost = "select port from RemoteRtpMidiSession where target = ?;";
inline const std::string addressHeldByFreshName =
    "select 1 from DnsRecordsA where address = ? and name != ? and timestamp > datetime('now', '-120 seconds');";
inline const std::string resetStaleHost =
    "update DnsRecordsA set config_port_connected = 'DISCONNECTED', connect_failures = 0, next_attempt_at = null "
    "where name = ? and timestamp < datetime('now', '-120 seconds');";
inline const std::string staleHostSessionsGone =
    "update RemoteRtpMidiSession set status = 'GONE' where target = ? and exists (select 1 from DnsRecordsA         "
    "    where DnsRecordsA.name =                   RemoteRtpMidiSession.target               and "
    "DnsRecordsA.timestamp <                   datetime('now', '-120 seconds'));";

inline const std::string expiredHosts =
    "select name, address from DnsRecordsA where timestamp < datetime('now', '-300 seconds');";
inline const std::string hostStillExpired =
    "select 1 from DnsRecordsA where name = ? and timestamp < datetime('now', '-300 seconds');";
inline const std::string deleteExpiredHostSessions =
    "delete from RemoteRtpMidiSession where target = ? and exists (select 1 from DnsRecordsA             where "
    "DnsRecordsA.name =                   RemoteRtpMidiSession.target               and DnsRecordsA.timestamp <   "
    "                datetime('now', '-300 seconds'));";
inline const std::string deleteExpiredHost =
    "delete from DnsRecordsA where name = ? and timestamp < datetime('now', '-300 seconds');";

inline const std::string goneSessions =
    "select id, RemoteRtpMidiSession.target, address, port from RemoteRtpMidiSession inner join DnsRecordsA on "
    "DnsRecordsA.name = RemoteRtpMidiSession.target where status = 'GONE' and RemoteRtpMidiSession.timestamp < "
    "datetime('now', '-5 seconds');";

inline const std::string sessionKeyHeldElsewhere =
    "select 1 from RemoteRtpMidiSession inner join DnsRecordsA   on DnsRecordsA.name = RemoteRtpMidiSession.target "
    "where DnsRecordsA.address = ?   and DnsRecordsA.name != ?   and RemoteRtpMidiSession.port = ?   and "
    "DnsRecordsA.timestamp > datetime('now', '-120 seconds') limit 1;";

// ---- configuration ports ----
inline const std::string configCandidates =
    "select name, address from DnsRecordsA where config_port_connected = 'DISCONNECTED' and timestamp > "
    "datetime('now', '-120 seconds') and (next_attempt_at is null      or next_attempt_at <= datetime('now'));";
inline const std::string configAttemptOnAddress =
    "select 1 from DnsRecordsA where address = ? and config_port_connected in ('CONNECTING', 'CONNECTED') limit 1;";
inline const std::string configConnecting =
    "update DnsRecordsA set config_port_connected = 'CONNECTING' where name = ?";
inline const std::string configConnected =
    "update DnsRecordsA set config_port_connected = 'CONNECTED', connect_failures = 0, next_attempt_at = null "
    "where name = ?";
inline const std::string configDisconnected =
    "update DnsRecordsA set config_port_connected = 'DISCONNECTED' where name = ?";
// SQLite evaluates the SET list on the old row: 0, 1, 2, 3+ earlier failures give 2, 4, 8, 16 s.
inline const std::string configBackOff =
    "update DnsRecordsA set connect_failures = connect_failures + 1, next_attempt_at = datetime('now', '+' || "
    "min(1 << min(connect_failures + 1, 4), 16) || ' seconds') where name = ?;";

} // namespace Quorvane::ManagerSql
