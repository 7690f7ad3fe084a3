"""Logs in to a TDS server with python3-tds and prints the rows of one query, a value's repr per line.

Usage: pytds_read.py PORT USER PASSWORD QUERY [CAFILE]

With CAFILE the client asks for TLS (the certificate is checked against that file, the host name
is not).
"""

import sys

import pytds


def main() -> int:
    port, user, password, query = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    tls = {"cafile": sys.argv[5], "validate_host": False} if len(sys.argv) > 5 else {}
    with pytds.connect(server="127.0.0.1", port=port, user=user, password=password, autocommit=True,
                       login_timeout=60, timeout=60, **tls) as conn:
        with conn.cursor() as cur:
            cur.execute(query)
            print("columns", [d[0] for d in cur.description])
            for row in cur.fetchall():
                for value in row:
                    print(repr(value))
    return 0


if __name__ == "__main__":
    sys.exit(main())
