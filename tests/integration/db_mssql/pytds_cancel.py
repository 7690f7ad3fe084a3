"""Logs in to a TDS server with python3-tds, sends a batch, cancels it at once with python3-tds's own
ATTENTION (it reads on to the DONE that acknowledges it) and prints the rows of a second query.

Usage: pytds_cancel.py PORT USER PASSWORD BATCH QUERY
"""

import sys

import pytds


def main() -> int:
    port, user, password, batch, query = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
    with pytds.connect(server="127.0.0.1", port=port, user=user, password=password, autocommit=True,
                       login_timeout=60, timeout=60) as conn:
        with conn.cursor() as cur:
            # The cursor's session sends the batch and returns without reading its answer.
            session = cur._session  # pylint: disable=protected-access
            session.submit_plain_query(batch)
            session.cancel_if_pending()
            print("cancelled")
            cur.execute(query)
            for row in cur.fetchall():
                print(repr(row[0]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
