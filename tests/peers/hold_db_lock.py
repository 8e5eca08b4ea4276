#!/usr/bin/env python3
"""Another program writing to the database: takes SQLite's write lock on the file given as the
first argument, says "locked" on its standard output once it holds it, and keeps it until its
standard input is closed; then it lets go without changing anything."""
import sqlite3
import sys

conn = sqlite3.connect(sys.argv[1], isolation_level=None)
conn.execute("BEGIN IMMEDIATE")
print("locked", flush=True)
sys.stdin.read()
conn.execute("ROLLBACK")
conn.close()
