"""n lookups in a dict of size entries, every key in turn; prints the sum
of the values found.  python3 prop_lookup.py N SIZE"""
import sys


def main(n, size):
    p = {}
    keys = []
    for i in range(1, size + 1):
        k = "k" + str(i)
        p[k] = i % 100
        keys.append(k)
    total = 0
    for i in range(1, n + 1):
        total = total + p[keys[i % size]]
    return total


print(main(int(sys.argv[1]), int(sys.argv[2])))
