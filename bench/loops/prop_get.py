"""n lookups of "k50" in a dict of 100 entries; prints their sum.
python3 prop_get.py N"""
import sys


def main(n):
    p = {}
    for i in range(1, 101):
        p["k" + str(i)] = i
    total = 0
    for _ in range(n):
        total = total + p["k50"]
    return total


print(main(int(sys.argv[1])))
