#pragma once
// The measured-products table and its one-time migration.

// Creates or migrates `products` and makes sure every LPG product has a
// composition basis (migration "gpl_liquid_massic_basis_v1"). Safe to run from
// the read-cycle worker too: every statement has its own connection.
void EnsureProductsTable();
// EnsureProductsTable, then adds `indicator`.`product_id` when missing.
void EnsureProductsSchema();
